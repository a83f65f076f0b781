// The registry through which the driver would reach document converters kept in other
// libraries: processors that turn a document into text, archive processors, and data storages
// that carry a processor's input and output. Nothing in the driver registers anything, so the
// registry stays empty for the life of the process: every question is answered "no" and every
// creation with an empty pointer. Lookups use the trimmed, upper-cased name; registration
// stores the name as given.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

enum EnumMainObjectTypes {
    MainObjectStorage = 0,
    MainObjectArchiveProcessor = 1,
    MainObjectProcessor = 2
};

// Every object a library creates. Objects are released through release(), never deleted by
// their users: the library that made an object frees it.
class IMainObject {
public:
    virtual void release() = 0;
    virtual unsigned int kind() const = 0;

protected:
    virtual ~IMainObject() = default;
};

class IDataStorage;

class IProcessor : public IMainObject {
public:
    // 0 on success.
    virtual int convert(IDataStorage* input, IDataStorage* output, unsigned int flags) = 0;
};

class IArchiveProcessor : public IMainObject {};

class IDataStorage : public IMainObject {
public:
    virtual void setData(const unsigned char* data, unsigned long long size) = 0;
    virtual const unsigned char* data() const = 0;
    virtual unsigned long long size() const = 0;
    virtual void clear() = 0;
    virtual void setProperty(const char* name, const char* value) = 0;
};

// A library's handle. Nothing is ever loaded, so it holds nothing.
class LibHandle {};

typedef IMainObject* (*CreateMainObjectFn)(const char* name, unsigned int kind);

// The record of one registered name.
struct LibInfo {
    boost::shared_ptr<LibHandle> library;
    CreateMainObjectFn create = nullptr;
    unsigned int kind = MainObjectStorage;
};

// Releases an object handed out by the registry and then lets go of its library record, which
// keeps the library alive while any of its objects lives.
class MainObjectDeleter {
public:
    explicit MainObjectDeleter(boost::shared_ptr<LibInfo> info) : m_info(std::move(info)) {}
    void operator()(IMainObject* object);

private:
    boost::shared_ptr<LibInfo> m_info;
};

class DLPProcessorFactory {
public:
    static DLPProcessorFactory* instance();

    // Would discover the converter libraries; there are none.
    bool scan() { return true; }

    // A name already present keeps its first record; an unknown kind is ignored.
    void registerObject(const char* name, boost::shared_ptr<LibInfo> info);

    // What a library's enumeration of its objects hands to enumCallback.
    struct EnumContext {
        DLPProcessorFactory* factory;
        boost::shared_ptr<LibHandle> library;
        CreateMainObjectFn create;
    };
    static void enumCallback(void* context, const char* name, unsigned int kind);

    bool isSupportedObject(const char* name, EnumMainObjectTypes kind) const;
    std::pair<boost::shared_ptr<LibInfo>, IMainObject*> createObject(const char* name,
                                                                     unsigned int kind) const;
    boost::shared_ptr<IProcessor> createProcessor(const char* name) const;
    boost::shared_ptr<IArchiveProcessor> createArchiveProcessor(const char* name) const;
    boost::shared_ptr<IDataStorage> createStorage(const char* name) const;

private:
    typedef std::map<std::string, boost::shared_ptr<LibInfo>> Registry;

    DLPProcessorFactory() = default;
    const Registry* registryOf(unsigned int kind) const;
    template <class Interface>
    boost::shared_ptr<Interface> create(const char* name, unsigned int kind) const;

    Registry m_processors;
    Registry m_archiveProcessors;
    Registry m_storages;
};
