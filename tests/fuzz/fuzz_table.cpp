// A table's data file and index file together, as one input: four bytes (little-endian) give
// the data file's length, its bytes follow, the rest is the index file. The files are opened,
// listed in record order and through each index, exported, verified and repaired by the table
// tool's own commands. Any bytes give records or an error; a repair that reports success must
// leave a table that verifies.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    uint32_t dataLength = 0;
    std::memcpy(&dataLength, data, 4);
    dataLength = static_cast<uint32_t>(std::min<size_t>(dataLength, size - 4));
    ClearScratchFolder();
    WriteScratchFile("t.DAT", std::span(data + 4, dataLength));
    WriteScratchFile("t.IDX", std::span(data + 4 + dataLength, size - 4 - dataLength));

    const Silenced quiet;
    const std::vector<std::string> table{ScratchFolder(), "t"};
    const TCommandRun info = RunCommand(InfoCommand, table);
    RunCommand(ListCommand, table);
    if (!info.Failed)
        for (const std::string& name : IndexNames(info.Report))
            RunCommand(ListCommand, {ScratchFolder(), "t", "--index", name});
    RunCommand(ExportCommand, {ScratchFolder(), "t", "--json"});
    RunCommand(VerifyCommand, table);
    const TCommandRun repair = RunCommand(RepairCommand, table);
    if (!repair.Failed && repair.Status == 0) {
        const TCommandRun verify = RunCommand(VerifyCommand, table);
        if (verify.Failed || verify.Status != 0) {
            std::fprintf(stderr, "repair said:\n%s\nverify then said:\n%s\n", repair.Report.c_str(),
                         verify.Report.c_str());
            __builtin_trap();
        }
    }
    RunCommand(ListCommand, table);
    return 0;
}
