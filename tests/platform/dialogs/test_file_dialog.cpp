/*
 * Checks the file-dialog layer four ways. File_Dialog_Name_Filters turns "description|patterns"
 * pairs into Qt name filters. A handler set with Set_File_Dialog_Handler receives each request and
 * gives back the one it replaced. Picture_File_Filter yields one pair that covers the image
 * formats. The last test opens a real QFileDialog and reads its type list and file view from
 * inside the dialog's own event loop.
 */
#include "platform/dialogs/FileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QList>
#include <QListView>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace jh;

// Each case pairs a raw filter with the exact list Qt should get, and the filter is printed when a
// case fails.
TEST(FileDialogFilters, PairsBecomeQtNameFilters) {
    struct Case {
        QString filter;
        QStringList expected;
    };
    // Pairs are read two fields at a time. "Excel|*.xls|所有文件|*.*" gives two entries, and the ':'
    // between patterns in a description becomes a blank. A filter with no patterns after its bar,
    // an empty filter, or a single field gives an empty list.
    const Case cases[] = {
        // A description that shows its patterns shows them once, as Qt
        // reads them (apart by blanks, in the last group).
        {"套打文件(*.ftd)|*.ftd", {"套打文件(*.ftd)"}},
        {"所有图片文件(*.bmp:*.jpg:*.tif)|*.bmp;*.jpg;*.tif", {"所有图片文件(*.bmp *.jpg *.tif)"}},
        {" 文本 (*.txt) |*.txt;*.csv", {"文本 (*.txt *.csv)"}},
        // A description that is nothing but the patterns reads as them,
        // once, in Qt's form.
        {"*.mdb|*.mdb", {"*.mdb"}},
        {"*.txt;*.csv;*.tab;*.asc|*.txt;*.csv;*.tab;*.asc", {"*.txt *.csv *.tab *.asc"}},
        {"*.wk1;*.wks|*.wk1;*.wks|*.*|*.*", {"*.wk1 *.wks", "*.*"}},
        // Other descriptions get the patterns added; a group without
        // patterns is part of the description.
        {"Excel|*.xls|所有文件|*.*", {"Excel (*.xls)", "所有文件 (*.*)"}},
        {"表格(旧)|*.wk1", {"表格(旧) (*.wk1)"}},
        {"|*.dbf", {"(*.dbf)"}},
        {"", {}},
        {"无模式|", {}},
        {"无配对", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File_Dialog_Name_Filters(c.filter), c.expected) << c.filter.toStdString();
}

// The lambda takes the place of any dialog. It records each request and answers Save with a path
// and anything else with a cancel.
TEST(FileDialogHandler, AnswersEveryDialogWithItsModeAndGivesThePreviousBack) {
    QList<FileDialogRequest> asked;
    FileDialogHandler previous = Set_File_Dialog_Handler([&](const FileDialogRequest& r) {
        asked.append(r);
        return r.mode == FileDialogRequest::Mode::Save ? QStringLiteral("/s.ftd") : QString();
    });
    FileDialogRequest request;
    request.title = QStringLiteral("另存为");
    // The mode stored in the request is Open, yet the call records Save, so the entry point called
    // decides the mode, not the field.
    request.mode = FileDialogRequest::Mode::Open;
    EXPECT_EQ(Save_File_Dialog(request), "/s.ftd");
    request.mode = FileDialogRequest::Mode::Save;
    EXPECT_EQ(Open_File_Dialog(request), ""); // a cancel gives the empty text
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::Save);
    EXPECT_EQ(asked[0].title, "另存为");
    EXPECT_EQ(asked[1].mode, FileDialogRequest::Mode::Open);

    // Putting the previous handler back returns the lambda set above, which is non-empty. It also
    // leaves later tests with the handler they started with.
    FileDialogHandler mine = Set_File_Dialog_Handler(previous);
    EXPECT_TRUE(bool(mine));
}

TEST(PictureFileFilter, ShowsEveryPictureTheProgramReadsPngIncluded) {
    const QString filter = Picture_File_Filter();
    const QStringList pair = filter.split(QLatin1Char('|'));
    ASSERT_EQ(pair.size(), 2) << filter.toStdString();
    const QStringList patterns = pair[1].split(QLatin1Char(';'));
    // The description shows the same patterns, the first three as ever.
    EXPECT_EQ(pair[0], QStringLiteral("所有图片文件(%1)").arg(patterns.join(QLatin1Char(':'))));
    EXPECT_EQ(patterns.mid(0, 3), (QStringList{"*.bmp", "*.jpg", "*.tif"}));
    // A pattern given twice would make the set smaller than the list.
    EXPECT_EQ(patterns.size(), QSet<QString>(patterns.begin(), patterns.end()).size());

    // A file of every format the readers know, named as its format is, is
    // offered; a file that is no picture is not.
    const QStringList nameFilters = File_Dialog_Name_Filters(filter);
    ASSERT_EQ(nameFilters.size(), 1);
    // "扫描.PNG" only matches if the patterns match regardless of case. Every format the image
    // readers report also gets a name "a.<format>".
    QStringList names = {"扫描.png", "扫描.PNG", "a.jpeg", "a.tiff", "a.bmp"};
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        names << QStringLiteral("a.") + QString::fromLatin1(format);
    for (const QString& name : names)
        EXPECT_TRUE(QDir::match(patterns, name)) << name.toStdString();
    // "png" has no dot, so "*.png" must not match it.
    for (const char* name : {"a.txt", "a.ftd", "png"})
        EXPECT_FALSE(QDir::match(patterns, QString::fromUtf8(name))) << name;
}

// What the user reads in the dialog's list of file types, and the files the
// chosen type shows.
TEST(FileDialog, EachFilterReadsOnceWithItsPatternsAndShowsItsFiles) {
    QTemporaryDir dir;
    for (const char* name : {"票据.ftd", "说明.txt", "扫描.png", "底图.bmp"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString pictures = Picture_File_Filter();
    // Qt shows the patterns with blanks, so the expected label swaps ';' for ' '.
    const QString picturePatterns =
        pictures.section(QLatin1Char('|'), 1).replace(QLatin1Char(';'), QLatin1Char(' '));
    struct Case {
        QString filter;
        QString label;
        QStringList files;
    };
    const Case cases[] = {
        {QStringLiteral("套打文件(*.ftd)|*.ftd"),
         QStringLiteral("套打文件(*.ftd)"),
         {QStringLiteral("票据.ftd")}},
        {pictures,
         QStringLiteral("所有图片文件(%1)").arg(picturePatterns),
         {QStringLiteral("底图.bmp"), QStringLiteral("扫描.png")}},
        {QStringLiteral("*.txt;*.csv;*.tab;*.asc|*.txt;*.csv;*.tab;*.asc"),
         QStringLiteral("*.txt *.csv *.tab *.asc"),
         {QStringLiteral("说明.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        QStringList labels;
        QStringList files;
        bool seen = false;
        // A zero timer fires only once Open_File_Dialog's modal loop is running, so the active
        // modal widget is the dialog. If it is not a QFileDialog, seen stays false and the assert
        // below fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = true;
            // "fileTypeCombo" and "listView" are the object names of the widgets in Qt's own
            // dialog. If either is missing, labels or files stay empty and the comparisons fail.
            if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < types->count(); ++i)
                    labels << types->itemText(i);
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            const auto shown = [&] {
                QStringList names;
                if (!view || !view->model()) return names;
                // Rows are read under the view's root index, the folder being shown, and sorted so
                // the order of the file system does not matter.
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    names << view->model()->index(row, 0, view->rootIndex()).data().toString();
                names.sort();
                return names;
            };
            // The folder is read in the background.
            QTest::qWaitFor([&] { return shown() == c.files; }, 5000);
            files = shown();
            // Escape cancels the dialog, which is why the call below returns the empty text.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        FileDialogRequest request;
        request.title = QStringLiteral("打开");
        request.filter = c.filter;
        request.initialFolder = dir.path();
        EXPECT_EQ(Open_File_Dialog(request), QString());
        ASSERT_TRUE(seen);
        // Exactly one label is shown for each filter, never a second copy of its patterns.
        EXPECT_EQ(labels, QStringList{c.label});
        EXPECT_EQ(files, c.files);
    }
}
