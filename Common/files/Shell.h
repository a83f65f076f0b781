// Questions about the running process and its file system: the executable's path and name,
// process and thread ids, environment variables, temporary files, file sizes, folder chains.
#pragma once

#include <cstdint>
#include <string>

class Shell {
public:
    // The one place where a path would be normalised; paths are used as given.
    static std::string shellPath(const std::string& path);

    // The executable of the process (a driver gets the runtime's executable, not its own
    // library); at most `size` characters, not NUL-terminated when cut. Returns the count.
    static int getModuleFileName(char* buffer, int size);
    static std::string getApplicationFullPath();
    static std::string getApplicationPath();
    static std::string getApplicationParentDir();
    static std::string getProductPath();
    static void setProductPath(const std::string& path);
    static void setModuleName(const std::string& name);
    static std::string getModuleName();

    // The splitters accept "\" and "/" alike and give empty text for empty text.
    static std::string getFileNameFromPath(const std::string& path);
    static std::string getDirNameFromPath(const std::string& path);
    static std::string getDirFromPath(const std::string& path);

    static uint32_t getCurThreadId();
    static uint32_t getProcessId();
    static std::string getEnv(const std::string& name);

    // TEMP, else TMPDIR, else "/tmp".
    static std::string tempFolder();
    // Creates a fresh empty file in the temporary folder and gives its path ("" on failure).
    static std::string tempFileName();
    // The size in bytes, -1 when the file cannot be found.
    static int64_t fileSize(const std::string& path);
    // Creates every folder of the chain; true only when the last one was created by this call.
    static bool makeSureDirectoryExist(const std::string& path, unsigned short mode);
    // 16-bit units taken one for one; a length of all bits set means "up to the first zero".
    static std::u16string wordCharToWchar(const unsigned short* text, unsigned long long length);
    // Takes "product_path=" from the arguments.
    static void parse(int argc, char** argv);

private:
    static std::string s_productPath;
    static std::string s_moduleName;
};
