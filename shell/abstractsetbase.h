#pragma once

#include <QString>
#include <QtPlugin>

// Apply operation of a settings page. The shell finds it on a page with dynamic_cast from
// AbstractExtentionPage* and calls doSet() on the settings-save worker thread; it never links
// the library that implements it. Pages may also list it in Q_INTERFACES so that
// qobject_cast<AbstractSetBase*> works.
class AbstractSetBase
{
public:
    AbstractSetBase() = default;
    virtual ~AbstractSetBase() {}

    virtual bool doSet() = 0;
    // Why the last doSet() applied nothing, as a sentence for the user (which browser to close,
    // say); empty when it applied or has nothing to tell. The settings save asks it on its task
    // right after a refused doSet() and tells the user in one message box.
    virtual QString doSetRefusal();

protected:
    // Out-of-line virtual: anchors the vtable and type_info in libHelmrig, so a dynamic_cast in
    // the shell and classes built in plug-ins agree on one type.
    virtual void setBaseAnchor();
};

#define AbstractSetBase_iid "com.kestrune.fixwright.AbstractSetBase"
Q_DECLARE_INTERFACE(AbstractSetBase, AbstractSetBase_iid)
