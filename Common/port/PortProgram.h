// The entry of a port program: a command object served over standard input and output.
//
//     int main(int argc, char** argv) { return runPortProgram<SLVPortErl>(argc, argv, 40,
//     SLVPortErl::settings); }
//
// The arguments carry the logger's options ("log=on", "path=", "level=") and the settings
// that `settings` adds to the table (Common/Settings.h); each argument neither takes is logged.
// `inputEnded`, when given, runs once no more requests are read, before the running ones are
// waited for (CEtermMain::setInputEndHandler).
// Requests run on a pool of `workers` threads; while CEtermMain::kQueueLimit of them wait, the
// loop reads no further request (the sender is held back, nothing is refused).
// The program ends with 0 when the input ends, after the running requests have replied; with 1
// when memory runs out, anywhere (reading a request included), after the error line "Bad alloc
// happens: ..." and, once the loop has started, after the running requests have replied.
#pragma once

#include <memory>
#include <new>

#include "Common/ErlUtils.h"
#include "Common/Settings.h"
#include "Common/log/Logger.h"
#include "Common/port/EtermMain.h"

template <class T>
int runPortProgram(int argc, char** argv, int workers,
                   void (*settings)(Utils::SettingsTable&) = nullptr,
                   void (*inputEnded)() = nullptr)
{
    Utils::SettingsTable table;
    if (settings)
        settings(table);
    Utils::logger().configure(table, Utils::argumentWords(argc, argv));
    try {
        CEtermMain root;
        root.init(CEtermMain::mode_Threaded, workers);
        if (inputEnded)
            root.setInputEndHandler(inputEnded);
        std::unique_ptr<IEterm> commands(createEtermClassPtr<T>(root.m_manager));
        root.mainLoop();
    } catch (const std::bad_alloc& e) {
        Utils::logger().errorExt("Bad alloc happens: %s", e.what());
        return 1;
    }
    return 0;
}
