#pragma once

#include "module/ModuleWindow.h"
#include "platform/ui/Dialogs.h"
#include "probe/FormVindra.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A probe window made as the host makes it, in a folder of its own: PROBE.ini, the registry
// store and the history file live in a temporary folder, and every box is answered by the
// scripted dialogs double.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ModulCreate's steps with the given language and edition; the window is shown.
    TFormVindra* create(qint32 language = 0, qint32 hostOsIndex = 13, quint32 validOsMask = 0x3FFFF);
    // A file in the test folder.
    QString path(const QString& name) const;
    void writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;
    // The settings file's bytes.
    QByteArray settings() const { return readFile(QStringLiteral("PROBE.ini")); }

    QTemporaryDir dir;
    platform::ScriptedDialogs* dialogs = nullptr;
    QString previousDir;
};
