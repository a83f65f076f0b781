/*
 * Writes log lines to a file of the process's own. Options read through a SettingsTable set the
 * folder and level and then switch logging on or off. Switching on opens a file named after the
 * module, the time and the process id, and each log call checks whether that file is a day old and
 * reopens it. m_enabled and m_level are atomics read without the lock; the file, its name, the
 * path, the open time and the clock are guarded by m_lock. open and close take m_lock themselves
 * and are also called from methods that already hold it (log through rotate, disable, the
 * destructor).
 */
#include "Common/log/Logger.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "Common/files/Shell.h"
#include "Common/log/OptionText.h"

namespace Utils {

namespace {

const size_t kFormatBuffer = 1024;

struct LocalTime {
    struct tm tm;
    int millis;
    int64_t seconds;
};

LocalTime breakDown(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    LocalTime local;
    int64_t millis = duration_cast<milliseconds>(when.time_since_epoch()).count();
    local.seconds = millis / 1000;
    local.millis = static_cast<int>(millis % 1000);
    time_t t = static_cast<time_t>(local.seconds);
    localtime_r(&t, &local.tm);
    return local;
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that itself holds the searched
    // text is not scanned again.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The options as the port programs and drivers give them, tried in this order: "log=on" (any
// case) switches logging on; a word holding "path=" sets the folder from its sixth character on,
// one quote stripped at each end; a word holding "level=" sets the level from its seventh.
bool applyOption(Logger& logger, const std::string& word, bool& on)
{
    if (strcasecmp(word.c_str(), "log=on") == 0) {
        on = true;
    } else if (word.find("path=") != std::string::npos) {
        std::string value = stripOptionQuotes(word.size() > 5 ? word.substr(5) : std::string());
        if (!value.empty())
            logger.setPath(value);
    } else if (word.find("level=") != std::string::npos) {
        logger.setLevel(word.size() > 6 ? word.substr(6) : std::string());
    } else {
        return false;
    }
    return true;
}

// Indexed by Priority; the null entries keep none and notice from being chosen by name.
const char* const kLevelNames[] = {nullptr, "fatal",       "critical", "error", "warning",
                                   nullptr, "information", "debug",    "trace"};

}  // namespace

Logger* Logger::instance()
{
    static Logger* const logger = new Logger();
    return logger;
}

// Every level passes until a level option lowers it, and files go to the working folder until a
// path is set.
Logger::Logger() : m_enabled(false), m_level(PRIO_TRACE), m_openTime(0), m_path("./") {}

Logger::~Logger()
{
    CCriticalSection::Locker lock(m_lock);
    close();
}

void Logger::enable(int argc, char** argv)
{
    SettingsTable none;
    readOptions(none, argumentWords(argc, argv));
}

void Logger::parse(const std::string& options)
{
    SettingsTable none;
    readOptions(none, openStringWords(options));
}

std::vector<SettingsTable::Untaken> Logger::readOptions(const SettingsTable& table,
                                                        const std::vector<std::string>& words)
{
    bool on = false;
    SettingsTable withOptions = table;
    // The claimer adds the logger's words to a copy of the caller's table; words that neither
    // takes come back as untaken.
    withOptions.claim(
        [this, &on](const std::string& word) { return applyOption(*this, word, on); });
    std::vector<SettingsTable::Untaken> untaken = withOptions.read(words);
    // Switching happens after all words are read, so a path or level given after log=on still
    // applies to the first file; without log=on this call switches logging off.
    enable(on);
    return untaken;
}

void Logger::configure(const SettingsTable& table, const std::vector<std::string>& words)
{
    // These lines are written after readOptions has switched logging, so they land in the new
    // file, or nowhere when logging stays off.
    for (const SettingsTable::Untaken& word : readOptions(table, words))
        errorExt(word.known ? "setting not read, default kept: %s"
                            : "setting not known, ignored: %s",
                 word.word.c_str());
}

void Logger::enable()
{
    CCriticalSection::Locker lock(m_lock);
    if (m_enabled)
        return;
    // The flag is set even when open fails; log then finds no valid file and writes nothing.
    m_enabled = true;
    open();
}

void Logger::disable()
{
    CCriticalSection::Locker lock(m_lock);
    if (!m_enabled)
        return;
    close();
    m_enabled = false;
}

void Logger::enable(bool on)
{
    if (on)
        enable();
    else
        disable();
}

void Logger::setPath(const std::string& folder)
{
    std::string home = Shell::getEnv("HOME");
    // $HOME is replaced before ~; the new folder is used only from the next open on.
    std::string path = replaceAll(replaceAll(folder, "$HOME", home), "~", home);
    CCriticalSection::Locker lock(m_lock);
    m_path = path;
}

std::string Logger::getPath() const
{
    CCriticalSection::Locker lock(m_lock);
    return m_path;
}

bool Logger::setLevel(const std::string& name)
{
    if (strcasecmp(name.c_str(), "all") == 0)
        return setLevel(static_cast<unsigned>(PRIO_TRACE));
    // Only the named levels from fatal to trace are tried; an unknown name returns false and
    // leaves the level as it was.
    for (unsigned level = PRIO_FATAL; level <= PRIO_TRACE; ++level)
        if (kLevelNames[level] && strcasecmp(name.c_str(), kLevelNames[level]) == 0)
            return setLevel(level);
    return false;
}

bool Logger::setLevel(unsigned level)
{
    // Level 0 (none) is refused, so fatal lines always pass is().
    if (level < PRIO_FATAL || level > PRIO_TRACE)
        return false;
    m_level = level;
    return true;
}

void Logger::log(const std::string& text, Priority priority)
{
    static const char* const szPrio[] = {"[U]", "[F]", "[C]", "[E]", "[W]",
                                         "[N]", "[I]", "[D]", "[T]"};
    // The unlocked atomic check skips disabled logging without waiting for the lock.
    if (!m_enabled)
        return;
    CCriticalSection::Locker lock(m_lock);
    if (!m_file.valid())
        return;
    // A failed reopen switches logging off until enable is called again.
    m_enabled = rotate();
    if (!m_enabled)
        return;
    LocalTime t = breakDown(now());
    char prefix[kFormatBuffer];
    // Each line starts with the local date and time to the millisecond and a level tag such as
    // [E]; a priority past PRIO_TRACE gets [U].
    snprintf(prefix, sizeof prefix, "%04i.%02i.%02i %02i:%02i:%02i.%03i %s ", t.tm.tm_year + 1900,
             t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis,
             szPrio[static_cast<unsigned>(priority) <= PRIO_TRACE ? priority : PRIO_NONE]);
    std::string line(prefix);
    const char* body = text.c_str();
    // strlen stops at the first NUL, so text after an embedded zero byte is dropped.
    size_t length = strlen(body);
    line.append(body, length);
    // A line that ends in a line feed is written as given; any other line gets CR LF.
    if (length == 0 || body[length - 1] != '\n')
        line += "\r\n";
    m_file.writeAll(line.data(), line.size());
}

void Logger::logEscaped(const std::string& text, Priority priority)
{
    if (m_enabled)
        log(escape(text), priority);
}

void Logger::hex_dump(const std::string& title, const unsigned char* data,
                      unsigned long long length)
{
    log_dump(title, data, length, 16);
}

void Logger::dec_dump(const std::string& title, const unsigned char* data,
                      unsigned long long length)
{
    log_dump(title, data, length, 10);
}

void Logger::log_dump(const std::string& title, const unsigned char* data,
                      unsigned long long length, int base)
{
    static const int maxBytesInLine = 20;
    if (!m_enabled)
        return;
    std::ostringstream text;
    if (base == 16)
        text << std::hex;
    text << escape(title) << ":\n\t";
    // Starting the counter at the limit makes the first byte open a new tab-indented row; each row
    // holds 20 bytes.
    int counter = maxBytesInLine;
    for (unsigned long long i = 0; data && i < length; ++i) {
        if (counter >= maxBytesInLine) {
            text << "\n\t";
            counter = 0;
        }
        // One leading zero pads bytes below the base: 0x0a prints as 0a in hex and 7 as 07 in
        // decimal, while 100 stays three digits.
        if (data[i] < base)
            text << '0';
        text << static_cast<unsigned>(data[i]) << ' ';
        ++counter;
    }
    text << '\n';
    // Dumps go out at debug priority whatever the level is.
    log(text.str(), PRIO_DEBUG);
}

void Logger::logExt(Priority priority, const char* format, va_list arguments)
{
    if (!m_enabled || !is(priority) || !format)
        return;
    char buffer[kFormatBuffer] = {0};
    // vsnprintf cuts the text to fit and keeps it NUL-terminated; the result is escaped because
    // arguments may come from outside.
    vsnprintf(buffer, sizeof buffer, format, arguments);
    log(escape(buffer), priority);
}

#define GATEWAY_LOGGER_EXT(name, priority)                                                         \
    void Logger::name(const char* format, ...)                                                     \
    {                                                                                              \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        logExt(priority, format, arguments);                                                       \
        va_end(arguments);                                                                         \
    }

GATEWAY_LOGGER_EXT(warningExt, PRIO_WARNING)
GATEWAY_LOGGER_EXT(debugExt, PRIO_DEBUG)
GATEWAY_LOGGER_EXT(errorExt, PRIO_ERROR)

#undef GATEWAY_LOGGER_EXT

bool Logger::open()
{
    CCriticalSection::Locker lock(m_lock);
    // Any current file is dropped first, so reopening for rotation leaves the old file on disk and
    // starts a new one.
    close();
    LocalTime t = breakDown(now());
    // rotate measures the file's age from this second.
    m_openTime = t.seconds;
    char name[kFormatBuffer];
    // The name joins the module name, the local time down to the millisecond and the process id
    // padded to eight digits, so two processes, or two openings a millisecond apart, get different
    // files.
    snprintf(name, sizeof name, "%s.%04i%02i%02i%02i%02i%02i%03i.%08i.log",
             Shell::getModuleName().c_str(), t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday,
             t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis,
             static_cast<int>(Shell::getProcessId()));
    std::string path = folder() + name;
    // Log lines may carry request data: readable by the owner only.
    m_file.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!m_file.valid())
        return false;
    m_fileName = path;
    return true;
}

void Logger::close()
{
    CCriticalSection::Locker lock(m_lock);
    if (m_file.valid()) {
        m_file.close();
        m_fileName.clear();
    }
}

bool Logger::rotate()
{
    int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    // A file opened at second S is kept through S + 86400 and replaced at S + 86401.
    if (seconds - m_openTime < kRotateSeconds)
        return true;
    return open();
}

void Logger::setClock(Clock clock)
{
    CCriticalSection::Locker lock(m_lock);
    m_clock = clock;
}

std::string Logger::currentFileName() const
{
    CCriticalSection::Locker lock(m_lock);
    return m_fileName;
}

std::string Logger::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool finalLineFeed = c == '\n' && i + 1 == text.size();
        // Tab passes, and so does a line feed that ends the text; "a\nb" becomes a\x0ab, DEL
        // becomes \x7f, and bytes of 0x80 and above are kept.
        if ((c < 0x20 && c != '\t' && !finalLineFeed) || c == 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::chrono::system_clock::time_point Logger::now() const
{
    // setClock replaces the wall clock; an empty function falls back to system_clock.
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

std::string Logger::folder() const
{
    std::string folder = Shell::shellPath(m_path);
    if (folder.empty())
        return "./";
    // Either separator counts as a trailing one.
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

}  // namespace Utils
