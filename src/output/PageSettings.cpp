/*
 * Reads and writes a template's page setup through one table that pairs each stored setting name
 * with its PageSettings member, so reading and writing always cover the same six keys.
 * Paper_Size_Usable separately checks a size of the user's own.
 */
#include "output/PageSettings.h"

#include "core/Settings.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QFileInfo>

#include <cmath>

namespace jh {

namespace {

struct Key {
    const char* name;
    QString PageSettings::*value;
};

const Key kKeys[] = {
    {"纸张", &PageSettings::paper},      {"纸张宽度", &PageSettings::width},
    {"纸张高度", &PageSettings::height}, {"左边距", &PageSettings::left},
    {"右边距", &PageSettings::top},      {"Orientation", &PageSettings::orientation},
};

} // namespace

int PageSettings::direction() const {
    // Rounding is half to even, so both "1.5" and "2.5" give 2 (portrait), while "2.6" gives 3 and
    // falls back to 1.
    return Round_Half_Even(Val_Number(orientation)) == 2 ? 2 : 1;
}

PageSettings Read_Page_Settings(const QString& templatePath) {
    PageSettings setup;
    // A missing file returns the empty texts without opening any connection.
    if (templatePath.isEmpty() || !QFileInfo::exists(templatePath)) return setup;
    const std::unique_ptr<Database> db = Database::open(templatePath, true);
    for (const Key& key : kKeys)
        setup.*key.value = Get_File_Setting(*db, QString::fromUtf8(key.name));
    return setup;
}

void Write_Page_Settings(const QString& templatePath, const PageSettings& setup) {
    const std::unique_ptr<Database> db = Database::open(templatePath);
    Transaction together(*db);
    for (const Key& key : kKeys)
        Save_File_Setting(*db, QString::fromUtf8(key.name), setup.*key.value);
    together.commit();
}

bool Paper_Size_Usable(const QString& width, const QString& height) {
    const double w = Val_Number(width);
    const double h = Val_Number(height);
    // Each side must be finite and above 0, so "0" or "-5" fails.
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

} // namespace jh
