#pragma once

// The fixture of the tests that fill in documents as a user does: a template
// with three manual items and two documents, and a window on it.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/OpenWindow.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sqlite3.h>

namespace jh::test {

// The items of the test template: name and type.
inline const char* const kAmount[] = {"金额", "数字"};
inline const char* const kNote[] = {"备注", "文本"};
inline const char* const kCount[] = {"数量", "数字"};

// Another program writing to the template: it holds the write lock until
// the object goes.
class OtherWriter {
public:
    explicit OtherWriter(const QString& path) {
        sqlite3_open(QFile::encodeName(path).constData(), &db_);
        locked = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherWriter() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    bool locked = false;

private:
    sqlite3* db_ = nullptr;
};

// A template with three manual items and two documents, and a window on it,
// active so that the focus moves as it does for a user.
class DocumentFilling : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.newTemplate(QStringLiteral("票据.ftd"));
        App().CurOperator = QStringLiteral("SYSTEM");
        fixture.emplace(path);
        QList<ItemDef> items;
        for (const char* const* item : {kAmount, kNote, kCount}) {
            ItemDef def;
            def.name = QString::fromUtf8(item[0]);
            def.type = QString::fromUtf8(item[1]);
            items << def;
        }
        fixture->items(items);
        doc =
            fixture->document(QStringLiteral("一"), {{QStringLiteral("金额"), Variant(QStringLiteral("1"))},
                                                     {QStringLiteral("备注"), Variant(QStringLiteral("b"))},
                                                     {QStringLiteral("数量"), Variant(QStringLiteral("3"))}});
        other =
            fixture->document(QStringLiteral("二"), {{QStringLiteral("金额"), Variant(QStringLiteral("9"))}});
    }
    void TearDown() override { window.reset(); }

    void open() {
        window = Open_Template_Window(path);
        // A window that could bind its file is made the active one.
        if (!window->isVisible()) return;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    ValueGrid& grid() const { return *window->TDBGrid1; }
    QModelIndex valueCell(int row) const { return window->model1->index(row, ValueModel::kValueColumn); }

    // Opens the editor of the row's value cell as a user does (F2) and types
    // over its text.
    QLineEdit* typeIntoCell(int row, const QString& text) {
        grid().setFocus();
        grid().setCurrentIndex(valueCell(row));
        QTest::keyClick(&grid(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor) return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
    bool editorOpen() const {
        for (const QLineEdit* editor : grid().viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible()) return true;
        return false;
    }
    QString stored(qint64 docId, const QString& item) const {
        return fixture
            ->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                     {Variant(docId), Variant(item)})
            .toText();
    }
    QString editMan(qint64 docId) const {
        return fixture->scalar(QStringLiteral("select EditMan from TaoDa where id=?"), {Variant(docId)})
            .toText();
    }

    ProgramFolder folder;
    QString path;
    std::optional<TemplateFixture> fixture;
    qint64 doc = 0;
    qint64 other = 0;
    MessageLog messages;
    std::unique_ptr<frmDocument> window;
};

} // namespace jh::test
