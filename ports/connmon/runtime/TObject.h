// Carried runtime: none of connmon_port's six commands starts it.
// Reference-counted objects that receive typed messages: an object made by NewObject<T>()
// knows its own shared pointer (get_shared()), an id, and an optional holder that takes it
// back when it is released.
#pragma once

#include <cstdint>

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

class IObject;

// Takes an object back when it is released; nothing in the program implements it.
class IHolder {
public:
    virtual void TakeBack(IObject* object) = 0;
    virtual ~IHolder() = default;
};

class IObject {
public:
    virtual void ReleaseEx() = 0;
    virtual void OnCreate() = 0;
    virtual void OnRelease() = 0;
    virtual void OnGetFree() = 0;
    virtual void SetHolder(IHolder* holder) = 0;
    virtual IHolder* GetHolder() = 0;
    virtual void SetGuid(uint32_t id) { m_id = id; }
    virtual uint32_t GetGuid() { return m_id; }
    virtual ~IObject() = default;

private:
    uint32_t m_id = 0;
    uint32_t m_reserved = 0;
};

class IBaseFill {
public:
    virtual ~IBaseFill() = default;
};

template <class T>
class TFill : public IBaseFill {
public:
    explicit TFill(const boost::shared_ptr<T>& object) : m_object(object) {}
    virtual boost::shared_ptr<T> get_shared() { return m_object.lock(); }

private:
    boost::weak_ptr<T> m_object;
};

// The weak pointer an object keeps to itself.
template <class T>
class TShareable {
public:
    // Stores the object's own weak pointer and creates its fill.
    static void init(const boost::shared_ptr<T>& object)
    {
        object->m_self = object;
        object->m_fill.reset(new TFill<T>(object));
    }
    boost::shared_ptr<T> get_shared() const { return boost::static_pointer_cast<T>(m_self.lock()); }

protected:
    boost::weak_ptr<T> m_self;
    boost::shared_ptr<IBaseFill> m_fill;
};

template <class T>
class TObject : public IObject, public TShareable<T> {
public:
    void ReleaseEx() override
    {
        if (m_inUse && m_holder)
            m_holder->TakeBack(this);
        m_inUse = false;
    }
    void OnCreate() override {}
    void OnRelease() override {}
    void OnGetFree() override {}
    void SetHolder(IHolder* holder) override { m_holder = holder; }
    IHolder* GetHolder() override { return m_holder; }
    void SetInUse(bool inUse) { m_inUse = inUse; }

private:
    bool m_inUse = false;
    IHolder* m_holder = nullptr;
};

template <class T>
boost::shared_ptr<T> NewObject()
{
    boost::shared_ptr<T> object(new T());
    TShareable<T>::init(object);
    object->OnCreate();
    return object;
}
