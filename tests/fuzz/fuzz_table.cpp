// A table's data file and index file together, as one input: four bytes (little-endian) give
// the data file's length, its bytes follow, the rest is the index file. The files, as the
// game's table "enkat", are opened, listed in record order and through each index, exported
// and verified by the table tool's own commands, then met as the game's start meets them
// (create-scores), repaired, and given a score. Any bytes give records or an error; a repair
// that reports success leaves a table that verifies, and so does a score stored after it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FuzzSupport.h"
#include "TableRuns.h"

using namespace sauno_fuzz;
using namespace sauno_table;

namespace {

// The index names that info reports ("index.N.name: NAME").
std::vector<std::string> IndexNames(const std::string& info)
{
    std::vector<std::string> names;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(".name: ");
        if (line.rfind("index.", 0) == 0 && at != std::string::npos) names.push_back(line.substr(at + 7));
    }
    return names;
}

// After a step that reported success, the table verifies.
void ExpectVerifies(const char* step, const TCommandRun& run)
{
    const TCommandRun verify = RunCommand(VerifyCommand, {ScratchFolder(), "enkat"});
    if (verify.Failed || verify.Status != 0) {
        std::fprintf(stderr, "%s said:\n%s\nverify then said:\n%s\n", step, run.Report.c_str(),
                     verify.Report.c_str());
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    uint32_t dataLength = 0;
    std::memcpy(&dataLength, data, 4);
    dataLength = static_cast<uint32_t>(std::min<size_t>(dataLength, size - 4));
    ClearScratchFolder();
    WriteScratchFile("enkat.DAT", std::span(data + 4, dataLength));
    WriteScratchFile("enkat.IDX", std::span(data + 4 + dataLength, size - 4 - dataLength));

    const Silenced quiet;
    const std::vector<std::string> table{ScratchFolder(), "enkat"};
    const TCommandRun info = RunCommand(InfoCommand, table);
    RunCommand(ListCommand, table);
    if (!info.Failed)
        for (const std::string& name : IndexNames(info.Report))
            RunCommand(ListCommand, {ScratchFolder(), "enkat", "--index", name});
    RunCommand(ExportCommand, {ScratchFolder(), "enkat", "--json"});
    RunCommand(VerifyCommand, table);
    RunCommand(CreateScoresCommand, {ScratchFolder()});
    const TCommandRun repair = RunCommand(RepairCommand, table);
    if (!repair.Failed && repair.Status == 0) {
        ExpectVerifies("repair", repair);
        const TCommandRun score = RunCommand(InsertCommand, {ScratchFolder(), "enkat", "nimi=pelaaja", "aika=42"});
        if (!score.Failed && score.Status == 0) ExpectVerifies("storing a score", score);
    }
    RunCommand(ListCommand, table);
    return 0;
}
