// salvor_port: started by the Erlang runtime as a port program; answers "inflate" requests
// on standard input and output until the input ends.

#include <memory>
#include <string>
#include <vector>

#include "Common/port/EtermMain.h"
#include "Common/log/Logger.h"
#include "ports/salvor/SLVPortErl.h"
#include "ports/salvor/SalvorSettings.h"

namespace {

constexpr int kWorkers = 40;

void applySettings(int argc, char** argv) {
    std::vector<std::string> rejected;
    SLVPortErl::setLimits(salvor::limitsFromArguments(argc, argv, &rejected));
    for (const std::string& word : rejected) {
        Utils::Logger::instance()->warningExt("Setting not understood, default kept: %s", word.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Utils::Logger::instance()->enable(argc, argv);
    Utils::Logger::instance()->debugExt("Starting Salvor port");
    applySettings(argc, argv);
    {
        CEtermMain root;
        root.init(CEtermMain::mode_Threaded, kWorkers);
        std::unique_ptr<IEterm> commands(createEtermClassPtr<SLVPortErl>(root.m_manager));
        root.mainLoop();
    }
    Utils::Logger::instance()->debugExt("Salvor shutdown");
    return 0;
}
