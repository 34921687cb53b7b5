// A template that another program switches to a write-ahead log while the
// template window has it open: the values typed and the documents added go
// on meanwhile, and once the other program lets go they are all in the
// template file itself, which is marked for a rollback journal again.

#include "template_window/DocumentFilling.h"

#include "core/vyqOperate.h"
#include "support/LogHoldingProgram.h"

#include <QTemporaryDir>

using namespace jh;
using namespace jh::test;

namespace {

const QByteArray kRollbackJournal("\x01\x01", 2);
const QByteArray kLog("\x02\x02", 2);

class WriteAheadLog : public DocumentFilling {
protected:
    // Types a value into the row's cell and leaves it with Enter, as a user
    // does; the value is stored as the cell is left.
    void typeValue(int row, const QString& text) {
        QLineEdit* editor = typeIntoCell(row, text);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    // A value of a copy of the template file alone, made as a backup or a
    // mail attachment is made: without whatever lies beside the file.
    QString copiedValue(qint64 docId, const QString& item) {
        const QString copy = copies.filePath(QStringLiteral("copy%1.ftd").arg(++copiesMade));
        if (!QFile::copy(path, copy)) return QStringLiteral("<no copy>");
        return Database::open(copy, true)
            ->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                     {Variant(docId), Variant(item)})
            .toText();
    }
    qint64 copiedDocuments() {
        const QString copy = copies.filePath(QStringLiteral("copy%1.ftd").arg(++copiesMade));
        if (!QFile::copy(path, copy)) return -1;
        return Database::open(copy, true)->scalar(QStringLiteral("select count(*) from TaoDa")).toLong();
    }

    QTemporaryDir copies;
    int copiesMade = 0;
};

TEST_F(WriteAheadLog, WhatTheWindowWritesIsInTheTemplateFileOnceTheOtherProgramLetsGo) {
    open();
    window->setCurrTab(frmDocument::TabDocuments);
    ASSERT_EQ(window->Current_Document_Id(), doc);

    LogHoldingProgram holder(path);
    ASSERT_EQ(holder.mode, QStringLiteral("wal"));
    // While the other program holds the file, typing goes on as ever.
    typeValue(0, QStringLiteral("5"));
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("5"));
    EXPECT_EQ(Header_Journal_Bytes(path), kLog);
    holder.letGo();

    // The window's next writes: a document added with the record bar, and a
    // value typed into it.
    window->vyqOperate1->Operate(0); // 增  加
    window->vyqOperate1->Operate(0); // 保  存
    const qint64 added = window->Current_Document_Id();
    ASSERT_GT(added, other);
    typeValue(1, QStringLiteral("note 2"));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();

    EXPECT_EQ(Header_Journal_Bytes(path), kRollbackJournal);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    EXPECT_EQ(copiedValue(doc, QStringLiteral("金额")), QStringLiteral("5"));
    EXPECT_EQ(copiedValue(added, QStringLiteral("备注")), QStringLiteral("note 2"));
    EXPECT_EQ(copiedDocuments(), 3);

    window.reset();
    EXPECT_EQ(Header_Journal_Bytes(path), kRollbackJournal);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

} // namespace
