// The process-wide logger of a driver library or port program. Off unless the options say
// "log=on"; then every line goes, flushed, to a file of its own named after the executable,
// the moment of opening and the process id, replaced when it is a day old.
//
// Options: "log=on", "path=<folder>" ("$HOME" and "~" expand to HOME; empty means "./"),
// "level=<name>" (all, fatal, critical, error, warning, information, debug, trace).
// Text that comes from outside (requests, file names) is escaped so that it cannot start a
// line of its own; pass it as a "%s" argument, never as a format.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Settings.h"
#include "Common/files/FileDescriptor.h"
#include "Common/threads/CriticalSection.h"

#define GATEWAY_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

namespace Utils {

class Logger {
public:
    enum Priority {
        PRIO_NONE = 0,
        PRIO_FATAL = 1,
        PRIO_CRITICAL = 2,
        PRIO_ERROR = 3,
        PRIO_WARNING = 4,
        PRIO_NOTICE = 5,
        PRIO_INFORMATION = 6,
        PRIO_DEBUG = 7,
        PRIO_TRACE = 8
    };

    // The wall clock; tests replace it to walk through a day.
    typedef std::function<std::chrono::system_clock::time_point()> Clock;

    // The module's logger. It is never destroyed: driver threads may log until the very end.
    static Logger* instance();

    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Configuration from a port program's arguments (from index 1 on).
    void enable(int argc, char** argv);
    // Configuration from a driver's open string, split at single blanks.
    void parse(const std::string& options);
    // The logger's options and the deliverable's own settings (`table`) from one list of words;
    // every word neither takes gets one error line, written once logging is switched as asked.
    void configure(const SettingsTable& table, const std::vector<std::string>& words);

    void enable();
    void disable();
    void enable(bool on);
    bool isEnabled() const { return m_enabled; }

    void setPath(const std::string& folder);
    std::string getPath() const;
    bool setLevel(const std::string& name);
    bool setLevel(unsigned level);
    unsigned getLevel() const { return m_level; }

    bool is(unsigned priority) const { return m_level >= priority; }
    bool fatal() const { return is(PRIO_FATAL); }
    bool critical() const { return is(PRIO_CRITICAL); }
    bool error() const { return is(PRIO_ERROR); }
    bool warning() const { return is(PRIO_WARNING); }
    bool notice() const { return is(PRIO_NOTICE); }
    bool information() const { return is(PRIO_INFORMATION); }
    bool debug() const { return is(PRIO_DEBUG); }
    bool trace() const { return is(PRIO_TRACE); }

    // Writes one line as given (no escaping, no level test).
    void log(const std::string& text, Priority priority);

    // One escaped line each, whatever the level.
    void fatal(const std::string& text) { logEscaped(text, PRIO_FATAL); }
    void critical(const std::string& text) { logEscaped(text, PRIO_CRITICAL); }
    void error(const std::string& text) { logEscaped(text, PRIO_ERROR); }
    void warning(const std::string& text) { logEscaped(text, PRIO_WARNING); }
    void notice(const std::string& text) { logEscaped(text, PRIO_NOTICE); }
    void information(const std::string& text) { logEscaped(text, PRIO_INFORMATION); }
    void debug(const std::string& text) { logEscaped(text, PRIO_DEBUG); }
    void trace(const std::string& text) { logEscaped(text, PRIO_TRACE); }
    void fatal(const std::ostringstream& s) { fatal(s.str()); }
    void critical(const std::ostringstream& s) { critical(s.str()); }
    void error(const std::ostringstream& s) { error(s.str()); }
    void warning(const std::ostringstream& s) { warning(s.str()); }
    void notice(const std::ostringstream& s) { notice(s.str()); }
    void information(const std::ostringstream& s) { information(s.str()); }
    void debug(const std::ostringstream& s) { debug(s.str()); }
    void trace(const std::ostringstream& s) { trace(s.str()); }

    void hex_dump(const std::string& title, const unsigned char* data, unsigned long long length);
    void dec_dump(const std::string& title, const unsigned char* data, unsigned long long length);
    void log_dump(const std::string& title, const unsigned char* data, unsigned long long length,
                  int base);

    // The printf forms: the only ones that consult the level. Output is cut at 1023 bytes.
    void logExt(Priority priority, const char* format, va_list arguments) GATEWAY_PRINTF_LIKE(3, 0);
    void warningExt(const char* format, ...) GATEWAY_PRINTF_LIKE(2, 3);
    void debugExt(const char* format, ...) GATEWAY_PRINTF_LIKE(2, 3);
    void errorExt(const char* format, ...) GATEWAY_PRINTF_LIKE(2, 3);

    bool open();
    void close();
    bool rotate();

    void setClock(Clock clock);
    // The path of the file being written, "" when none is open.
    std::string currentFileName() const;

    // Control characters become "\xNN"; a final line feed stays, so line endings still work.
    static std::string escape(const std::string& text);

    static const int64_t kRotateSeconds = 86401;

private:
    std::vector<SettingsTable::Untaken> readOptions(const SettingsTable& table,
                                                    const std::vector<std::string>& words);
    void logEscaped(const std::string& text, Priority priority);
    std::chrono::system_clock::time_point now() const;
    std::string folder() const;

    std::atomic<bool> m_enabled;
    std::atomic<unsigned> m_level;
    Files::FileDescriptor m_file;
    int64_t m_openTime;
    mutable CCriticalSection m_lock;
    std::string m_path;
    std::string m_fileName;
    Clock m_clock;
};

// The process's logger.
inline Logger& logger() { return *Logger::instance(); }

}  // namespace Utils
