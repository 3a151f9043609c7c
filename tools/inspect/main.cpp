/*
 * Runs the command named by the first word, looked up in a table that namespace-scope Registration
 * objects fill before main starts. The command gets the words after its name and returns the exit
 * status; an unknown name gives 2, an escaped exception 1.
 */
#include <exception>
#include <iostream>

#include "tools/inspect/command.h"

namespace velmora::inspect {

// Built on first use, so a registration works in whatever order the sources are initialized.
std::map<std::string, CommandInfo>& commands() {
    static std::map<std::string, CommandInfo> table;
    return table;
}

Registration::Registration(std::string name, std::string usage, Command run) {
    commands().emplace(std::move(name), CommandInfo{std::move(run), std::move(usage)});
}

}  // namespace velmora::inspect

int main(int argc, char** argv) {
    using namespace velmora::inspect;
    if (argc < 2 || !commands().contains(argv[1])) {
        std::cerr << "usage: velmora-inspect COMMAND ...\n";
        for (const auto& [name, info] : commands()) std::cerr << "  " << name << ' ' << info.usage << '\n';
        return 2;
    }
    try {
        return commands().at(argv[1]).run(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "velmora-inspect: " << error.what() << '\n';
        return 1;
    }
}
