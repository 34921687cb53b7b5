#pragma once

#include "printing/ExternalDataSource.h"

#include <QStringList>

namespace jh {

// What the chosen tables lack of the source choice and of the template's
// mapping, one line each for the user: the key field (in the main table and,
// with a related table, in that one too) and the field mapped to each manual
// item, in the table its values come from (a detail item's from the related
// table). Empty when everything is there. Fields are found without regard to
// letter case, as the readers find them. A print or an import over such a
// choice would fail on every row. DbError when the template's items or
// mapping cannot be read.
QStringList Missing_Source_Fields(const QString& templatePath, const ExternalSourceChoice& choice,
                                  const QStringList& mainFields, const QStringList& relatedFields);

// "关键字段“<key>”不在表 <table> 中": what the user is told of a key field
// that a chosen table lacks.
QString Key_Field_Missing_Text(const QString& key, const QString& table);

// The key field as the main table spells it; empty when the table has no
// such field (or no key is chosen).
QString Key_Field_In(const QStringList& fields, const QString& key);

} // namespace jh
