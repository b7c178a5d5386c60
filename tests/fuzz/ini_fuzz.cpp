// The INI service's contract on any file and any text: every read agrees with every other, and a
// written value reads back identical or is refused with the file left as it was.
#include "FuzzText.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"

#include <cstdio>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString section = fuzzText(in, 12);
    const QString key = fuzzText(in, 12);
    const QString value = fuzzText(in, 24);
    const QByteArray before = QByteArray::fromStdString(in.ConsumeRemainingBytesAsString());
    const QString path = fuzzFolder() + QStringLiteral("/fuzz.ini");
    putFile(path, before);
    platform::IniFile ini(path);

    // A listing and a look-up agree on every key and value.
    for (const auto& [k, v] : ini.readSectionValues(section))
        check(ini.value(section, k) == v, "listed key looked up");
    const QStringList keys = ini.readSection(section);
    check(keys.size() == ini.readSectionValues(section).size(), "listing with values");
    for (const QString& s : ini.readSections())
        check(ini.sectionExists(s), "listed section looked up");

    try {
        ini.writeString(section, key, value);
    } catch (const platform::Error&) {
        check(getFile(path) == before, "refused write changed the file");
        return 0;
    }
    check(ini.value(section, key) == value, "written value reads back");
    check(ini.sectionExists(section), "written section exists");
    return 0;
}
