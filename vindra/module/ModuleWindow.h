#pragma once

#include <QPointer>
#include <QtGlobal>

class TFormVindra;

// The module's one window, as the exports see it: empty once destroyed or asked to be.
extern QPointer<TFormVindra> ProbeForm;

// What the five exports do; they add only the C interface.
qint32 ModuleCreate(qint32 left, qint32 top, qint32 width, qint32 height, qint32 hostOsIndex,
                    qint32 languageId, const char* caption, const char* hint, quint32 validOsMask,
                    qint32 helpTopicId);
qint32 ModuleFree();
qint32 ModuleSaveChanges();
qint32 ModuleChanged();
qint32 ModuleNr();
