#pragma once

#include "NetHarness.h"
#include "tests/support/HostCopy.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A copy of the host in a folder of its own, inside the harness's namespace: the net tests that
// start the host as a program keep its PROBE.ini, history and output there.
class HostFolderTest : public ::testing::Test {
  protected:
    // Copies the host, gives its executable `hostMode` and writes PROBE.ini.
    void prepare(QFile::Permissions hostMode, const QByteArray& settings) {
        VINDRA_REQUIRE_NET_HARNESS();
        ASSERT_TRUE(dir.isValid());
        const QString missing = hostcopy::copyHost(QStringLiteral(VINDRA_BIN_DIR), dir.path());
        ASSERT_TRUE(missing.isEmpty())
            << missing.toStdString() << " is missing: build the host first";
        QFile::setPermissions(dir.filePath(QStringLiteral("vindra-host")), hostMode);
        write(QStringLiteral("PROBE.ini"), settings);
    }

    // `env` with what an unattended run of the copy needs: the C locale, the offscreen platform,
    // and its home and registry in the folder.
    QProcessEnvironment hostEnvironment(QProcessEnvironment env) const {
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("VINDRA_REGISTRY"), dir.filePath(QStringLiteral("registry.ini")));
        return env;
    }

    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

    QTemporaryDir dir;
};
