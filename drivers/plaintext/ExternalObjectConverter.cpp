/*
 * Keeps three name-keyed registries of library-provided objects (processors, archive processors,
 * storages) in a process-wide singleton. A library's enumeration calls enumCallback, which builds
 * a LibInfo record and passes it to registerObject. Creation picks the registry for the kind,
 * looks up the normalised name, calls the record's create function and checks the interface. It
 * then wraps the object in a shared_ptr whose MainObjectDeleter releases the object and afterwards
 * drops the record.
 */
#include "drivers/plaintext/ExternalObjectConverter.h"

#include <typeinfo>

#include "Common/log/Logger.h"
#include "mime/MimeUtils.h"

using Utils::logger;

namespace {

// Lookups only; registration keeps the name as given.
std::string normalised(const char* name)
{
    // A null name is read as empty; " pdf " becomes "PDF".
    return mime::asciiToUpper(mime::trimSpace(name ? name : ""));
}

}  // namespace

void MainObjectDeleter::operator()(IMainObject* object)
{
    // The object is released before the record goes, so its library handle is still held during
    // release().
    if (object)
        object->release();
    m_info.reset();
}

DLPProcessorFactory* DLPProcessorFactory::instance()
{
    // A function-local static is built once on first use; the private constructor leaves this the
    // only instance.
    static DLPProcessorFactory factory;
    return &factory;
}

void DLPProcessorFactory::registerObject(const char* name, boost::shared_ptr<LibInfo> info)
{
    if (!name || !info)
        return;
    // Storages are registered without a log line, unlike the other two kinds.
    switch (info->kind) {
    case MainObjectProcessor:
        logger().debugExt("Register DLP Processor: %s", name);
        m_processors.emplace(name, info);
        break;
    case MainObjectArchiveProcessor:
        logger().debugExt("Register DLP ArchiveProcessor: %s", name);
        m_archiveProcessors.emplace(name, info);
        break;
    case MainObjectStorage:
        m_storages.emplace(name, info);
        break;
    default:
        break;
    }
}

void DLPProcessorFactory::enumCallback(void* context, const char* name, unsigned int kind)
{
    EnumContext* enumeration = static_cast<EnumContext*>(context);
    // A null context or a context without a factory is ignored.
    if (!enumeration || !enumeration->factory)
        return;
    // Each callback makes a fresh record that shares the context's library handle and create
    // function; only the kind comes from the callback.
    boost::shared_ptr<LibInfo> info(new LibInfo);
    info->library = enumeration->library;
    info->create = enumeration->create;
    info->kind = kind;
    enumeration->factory->registerObject(name, info);
}

const DLPProcessorFactory::Registry* DLPProcessorFactory::registryOf(unsigned int kind) const
{
    // Kinds outside the three known values map to no registry, which callers report as unsupported
    // or as an empty result.
    switch (kind) {
    case MainObjectProcessor:
        return &m_processors;
    case MainObjectArchiveProcessor:
        return &m_archiveProcessors;
    case MainObjectStorage:
        return &m_storages;
    default:
        return nullptr;
    }
}

bool DLPProcessorFactory::isSupportedObject(const char* name, EnumMainObjectTypes kind) const
{
    const Registry* registry = registryOf(kind);
    return registry && registry->count(normalised(name)) != 0;
}

std::pair<boost::shared_ptr<LibInfo>, IMainObject*>
DLPProcessorFactory::createObject(const char* name, unsigned int kind) const
{
    // This empty record with a null object is the result of every failed path.
    std::pair<boost::shared_ptr<LibInfo>, IMainObject*> made(boost::shared_ptr<LibInfo>(), nullptr);
    const Registry* registry = registryOf(kind);
    if (!registry)
        return made;
    const std::string key = normalised(name);
    auto found = registry->find(key);
    // A record with no create function still counts as supported in isSupportedObject, but it
    // creates nothing here.
    if (found == registry->end() || !found->second->create)
        return made;
    // The create function receives the normalised key, not the caller's spelling.
    made.second = found->second->create(key.c_str(), kind);
    // The record is attached only when an object was made, so callers test .second first.
    if (made.second)
        made.first = found->second;
    return made;
}

// An object of another interface than the one asked for is released before std::bad_cast
// leaves, so that nothing leaks.
template <class Interface>
boost::shared_ptr<Interface> DLPProcessorFactory::create(const char* name, unsigned int kind) const
{
    std::pair<boost::shared_ptr<LibInfo>, IMainObject*> made = createObject(name, kind);
    if (!made.second)
        return boost::shared_ptr<Interface>();
    Interface* typed = dynamic_cast<Interface*>(made.second);
    if (!typed) {
        made.second->release();
        throw std::bad_cast();
    }
    // The deleter holds the record, which keeps the library handle alive as long as any copy of
    // the returned pointer exists.
    return boost::shared_ptr<Interface>(typed, MainObjectDeleter(made.first));
}

// Each public creator pairs its interface with its kind; a kind mismatch is rejected by
// dynamic_cast in create.
boost::shared_ptr<IProcessor> DLPProcessorFactory::createProcessor(const char* name) const
{
    return create<IProcessor>(name, MainObjectProcessor);
}

boost::shared_ptr<IArchiveProcessor>
DLPProcessorFactory::createArchiveProcessor(const char* name) const
{
    return create<IArchiveProcessor>(name, MainObjectArchiveProcessor);
}

boost::shared_ptr<IDataStorage> DLPProcessorFactory::createStorage(const char* name) const
{
    return create<IDataStorage>(name, MainObjectStorage);
}
