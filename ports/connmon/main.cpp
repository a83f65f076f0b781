// connmon_port: started by the Erlang runtime as a port program, it serves the connection
// monitor's commands on standard input and output until the input ends. Run with an argument
// holding "stop_password=", it checks that password instead and answers by its exit code
// alone (0 allowed, 1 refused, 2 configuration error), reading no input.
#include <string>

#include "Common/log/Logger.h"
#include "Common/port/PortProgram.h"
#include "ports/connmon/ConnmonSettings.h"
#include "ports/connmon/ErlCtrl.h"
#include "ports/connmon/StopService.h"
#include "ports/connmon/TActive.h"

using Utils::logger;

namespace {

// The password never reaches the logger: its argument is left out of the words the logger and
// the settings read, and its bytes are scrubbed from argv.
int checkStopPassword(int argc, char** argv, std::string& password)
{
    Utils::SettingsTable table;
    connmon::addProcessSettings(table);
    logger().configure(table, connmon::argumentsWithoutPassword(argc, argv));
    logger().debugExt("Start port tdi");
    int verdict = connmon::stopService(password);
    explicit_bzero(&password[0], password.size());
    return verdict;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string password;
    if (connmon::takeStopPassword(argc, argv, password))
        return checkStopPassword(argc, argv, password);
    // 1 when memory ran out, wherever that happened. When the input ends, the driver client
    // stops within its own 2 s wait (a start behind a wedged listener gives up, a silent
    // driver's call is cut) and a wait for the registry's lock ends, so the program ends with
    // its port whatever device_timeout_ms and registry_lock_ms are.
    int status = runPortProgram<TdiPortErl>(argc, argv, 100, &connmon::addProcessSettings,
                                            &TdiPortErl::inputEnded);
    // The timer and socket threads end before the process's objects go.
    TActiveObjectManager::instance().stopObjects();
    logger().debugExt("Stop port");
    return status;
}
