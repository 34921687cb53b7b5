#pragma once

#include "designer/CanvasModel.h"
#include "designer/CanvasTools.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace jh::test {

// A template with a canvas model on it, without any window: the model works
// on a connection of the test's, with tools of its own (page "0", view
// "内容").
class CanvasModelTest : public ::testing::Test {
protected:
    Database& connection() {
        if (!db_) db_ = Database::open(fixture.path());
        return *db_;
    }
    CanvasModel& model() {
        if (!model_)
            model_ = std::make_unique<CanvasModel>([this] { return fixture.path(); },
                                                   [this]() -> Database& { return connection(); }, tools,
                                                   needSave);
        return *model_;
    }
    // Lets go of the model and its connection, as a closed window does.
    void closeWindow() {
        model_.reset();
        db_.reset();
    }

    qint32 box(const BoxDef& def) const { return qint32(fixture.box(def)); }
    ItemBox& shown(qint32 index) {
        ItemBox* b = model().Box(index);
        EXPECT_NE(b, nullptr) << index;
        return *b;
    }
    bool rowExists(qint32 id) const {
        return fixture.scalar(QStringLiteral("select count(*) from Coordinate where id=?"), {Variant(id)})
                   .toLong() == 1;
    }
    Variant field(qint32 id, const char* name) const {
        return fixture.scalar(
            QStringLiteral("select [%1] from Coordinate where id=?").arg(QLatin1String(name)), {Variant(id)});
    }

    // Every Coordinate row, field by field with its stored type, doubles to
    // the last bit, one row a line: what "byte-identical" is checked against.
    std::string coordinateRows() const {
        QStringList rows;
        auto rs = fixture.db()->openRecordset(QStringLiteral("select * from Coordinate order by id"));
        for (; !rs->isEOF(); rs->MoveNext()) {
            QStringList fields;
            for (int i = 0; i < rs->fieldCount(); ++i) {
                const Variant v = rs->value(i);
                const QString text =
                    v.type() == VarType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toText();
                fields << QStringLiteral("%1=%2:%3").arg(rs->fieldName(i)).arg(int(v.type())).arg(text);
            }
            rows << fields.join(u' ');
        }
        return rows.join(u'\n').toStdString();
    }

    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    LocalTools tools;
    bool needSave = false;

private:
    std::unique_ptr<Database> db_;
    std::unique_ptr<CanvasModel> model_;
};

} // namespace jh::test
