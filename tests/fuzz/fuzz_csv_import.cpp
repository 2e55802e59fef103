// CSV import of the table tool into a fresh table of every field type with two indexes. Any
// bytes import, stop at a bad line with the lines before it stored, or give an error; the table
// verifies afterwards whatever happened.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
#include "TableRuns.h"

using namespace sauno_fuzz;
using namespace sauno_table;

namespace {

struct TPristine {
    std::vector<uint8_t> Data, Index;
};

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The empty table, made once by the tool and laid down again before each input.
const TPristine& Pristine()
{
    static const TPristine pristine = [] {
        ClearScratchFolder();
        const TCommandRun made = RunCommand(
            CreateCommand, {ScratchFolder(), "t", "s:string:20", "f:fixedchar:5", "d:date", "t:time", "ts:timestamp",
                            "b:boolean", "si:smallint", "i:integer", "w:word", "li:largeint", "fl:float",
                            "c:currency", "a:autoinc", "by:bytes:4", "vb:varbytes:6", "--primary", "a", "--index",
                            "name=s:unique:nocase", "--index", "when=ts-,fl:compress=3"});
        if (made.Failed || made.Status != 0) std::abort();
        return TPristine{ReadAll(ScratchFolder() + "/t.DAT"), ReadAll(ScratchFolder() + "/t.IDX")};
    }();
    return pristine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TPristine& pristine = Pristine();
    ClearScratchFolder();
    WriteScratchFile("t.DAT", pristine.Data);
    WriteScratchFile("t.IDX", pristine.Index);
    const std::string csv = WriteScratchFile("input.csv", std::span(data, size));

    const Silenced quiet;
    const std::vector<std::string> table{ScratchFolder(), "t"};
    RunCommand(ImportCommand, {ScratchFolder(), "t", "--csv", csv});
    const TCommandRun verify = RunCommand(VerifyCommand, table);
    if (verify.Failed || verify.Status != 0) {
        std::fprintf(stderr, "after the import, verify said:\n%s\n", verify.Report.c_str());
        __builtin_trap();
    }
    RunCommand(ExportCommand, {ScratchFolder(), "t", "--csv"});
    return 0;
}
