// vesmar-host: the stand-in host audio application. It loads VesmarAPI, keeps
// a notification window and a loop on the library's descriptor, implements the
// six notification interfaces and runs a script (HostScript.h).
//   vesmar-host SCRIPT [OUTPUT]      SCRIPT "-" reads standard input
#include "tools/host/HostRecord.h"
#include "tools/host/HostScript.h"
#include "tools/script/ScriptLine.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vesmar-host SCRIPT [OUTPUT]\n";
        return 2;
    }
    HostRecord record(argc > 2 ? argv[2] : "");
    try {
        HostScript script(record);
        std::ifstream file;
        const std::string scriptPath = argv[1];
        if (scriptPath != "-")
            file.open(scriptPath);
        std::istream& in = scriptPath == "-" ? std::cin : file;
        if (!in)
            throw std::runtime_error("cannot read " + scriptPath);
        for (std::string line; std::getline(in, line);)
            if (!script.Run(vsm::tools::SplitWords(line)))
                break;
    } catch (const std::exception& error) {
        record.Line("error " + vsm::tools::PercentEncode(error.what()));
        return 1;
    }
    record.Line("quit");
    return 0;
}
