// The table tool's commands as the fuzz targets run them: the report kept as text, and the
// errors the tool reports to its user (an engine error, bad input) taken as a result.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "StoreError.h"
#include "TableCommands.h"

namespace sauno_fuzz {

struct TCommandRun {
    bool Failed = false;  // ended by an error the tool reports
    int Status = 0;
    std::string Report;
};

template <class Command>
TCommandRun RunCommand(Command command, const std::vector<std::string>& args)
{
    TCommandRun run;
    std::ostringstream report;
    try {
        run.Status = command(args, report);
    } catch (const store::EDatabaseError&) {
        run.Failed = true;
    } catch (const sauno_table::TInputError&) {
        run.Failed = true;
    }
    run.Report = report.str();
    return run;
}

}  // namespace sauno_fuzz
