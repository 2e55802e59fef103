#!/usr/bin/env bash
# Runs a test program on a virtual X server of its own whose screen measures 192 pixels per inch.
set -uo pipefail
BUILD=""
source "$(dirname "$0")/../e2e/e2e_lib.sh"
own_display 1024x768x24 -dpi 192
SAUNO_EXPECT_PPI=192 "$@"
