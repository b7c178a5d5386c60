#pragma once

#include "module/ModuleWindow.h"
#include "platform/ui/Dialogs.h"
#include "probe/FormVindra.h"
#include "support/ScriptedProbeBackend.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// A probe window made as the host makes it, in a folder of its own: PROBE.ini, the registry
// store and the history file live in a temporary folder, and every box is answered by the
// scripted dialogs double.
class WindowFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // ModulCreate's steps with the given language and edition; the window is shown.
    TFormVindra* create(qint32 language = 0, qint32 hostOsIndex = 13,
                        quint32 validOsMask = 0x3FFFF);
    // A file in the test folder.
    QString path(const QString& name) const;
    void writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;
    // PROBE.ini with these [GLOBAL] lines (each ending in CR LF) and these ranges, in order.
    void writeSettings(const QByteArray& global, const std::vector<RangeEntry>& ranges) const;
    // Every text the window's status line shows from now on is appended to *texts and then
    // handed to *each, when that is set.
    static void recordStatus(TFormVindra* w, QStringList* texts,
                             const std::function<void(const QString&)>* each);
    // The settings file's bytes.
    QByteArray settings() const { return readFile(QStringLiteral("PROBE.ini")); }

    // The result list as its view shows it: the rows, a cell's text, and the lamp of a row
    // (the image drawn, 16 by 16).
    static int resultRows(TFormVindra* w);
    static QString resultText(TFormVindra* w, int row, int column);
    static QImage resultLamp(TFormVindra* w, int row);
    // The sweeps' fixed clock (7 March 2025, 14:05:09) and date format ("07.03.2025 14:05:09"),
    // so that no row depends on the time or the locale; given back by forgetSweepClock().
    static void useSweepClock();
    static void forgetSweepClock();

    QTemporaryDir dir;
    platform::ScriptedDialogs* dialogs = nullptr;
    QString previousDir;
};

// The same window sweeping against the scripted echo and look-up backend, on a fixed clock
// (7 March 2025, 14:05:09) and a fixed date format, so that no network and no locale is needed.
class ScriptedSweepFixture : public WindowFixture {
  protected:
    void SetUp() override;
    void TearDown() override; // frees the window before its backend goes

    platform::net::ScriptedProbeBackend* backend = nullptr;
};
