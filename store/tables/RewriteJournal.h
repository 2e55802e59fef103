// The new bytes of a commit that writes over slots the data file already
// holds (a record edited, deleted or put in a reused slot), kept past
// the end of the index file while the rewrite is under way. A rewrite cut
// off between two pages by a kill, or between two sectors by a power cut,
// is completed from them; a journal cut short or left by another commit is
// recognised and never used. The layout is in FORMAT.md ("Rewrites in place").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DataFile.h"

namespace store {

struct TRewriteJournal {
  std::uint32_t DataCounter = 0;  // the data header's counter of the commit that wrote it
  std::uint64_t Start = 0;        // its first byte in the index file
  std::vector<TDataFile::TSlotImage> Images;
};

// The journal's bytes: each image (data file offset, length, bytes), then
// the trailer that names the commit and closes the file.
std::vector<std::uint8_t> EncodeRewriteJournal(std::span<const TDataFile::TSlotImage> images,
                                               std::uint32_t dataCounter);
// The journal that ends `index`, when it is whole: it starts on a page
// boundary at or after `from`, and its length and checksum are right.
std::optional<TRewriteJournal> ReadRewriteJournal(TFileHandler& index, std::uint64_t from);

}  // namespace store
