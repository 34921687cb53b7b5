#include "platform/dialogs/FileDialog.h"

#include <QDir>
#include <QImageReader>
#include <QList>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace jh;

TEST(FileDialogFilters, PairsBecomeQtNameFilters) {
    struct Case {
        QString filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"套打文件(*.ftd)|*.ftd", {"套打文件(*.ftd) (*.ftd)"}},
        // A description showing patterns of its own keeps them; Qt reads
        // the patterns from the last group.
        {"所有图片文件(*.bmp:*.jpg:*.tif)|*.bmp;*.jpg;*.tif",
         {"所有图片文件(*.bmp:*.jpg:*.tif) (*.bmp *.jpg *.tif)"}},
        {"Excel|*.xls|所有文件|*.*", {"Excel (*.xls)", "所有文件 (*.*)"}},
        {"", {}},
        {"无模式|", {}},
        {"无配对", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File_Dialog_Name_Filters(c.filter), c.expected) << c.filter.toStdString();
}

TEST(FileDialogHandler, AnswersEveryDialogWithItsModeAndGivesThePreviousBack) {
    QList<FileDialogRequest> asked;
    FileDialogHandler previous = Set_File_Dialog_Handler([&](const FileDialogRequest& r) {
        asked.append(r);
        return r.mode == FileDialogRequest::Mode::Save ? QStringLiteral("/s.ftd") : QString();
    });
    FileDialogRequest request;
    request.title = QStringLiteral("另存为");
    request.mode = FileDialogRequest::Mode::Open;
    EXPECT_EQ(Save_File_Dialog(request), "/s.ftd");
    request.mode = FileDialogRequest::Mode::Save;
    EXPECT_EQ(Open_File_Dialog(request), ""); // a cancel gives the empty text
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::Save);
    EXPECT_EQ(asked[0].title, "另存为");
    EXPECT_EQ(asked[1].mode, FileDialogRequest::Mode::Open);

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
    EXPECT_EQ(patterns.size(), QSet<QString>(patterns.begin(), patterns.end()).size());

    // A file of every format the readers know, named as its format is, is
    // offered; a file that is no picture is not.
    const QStringList nameFilters = File_Dialog_Name_Filters(filter);
    ASSERT_EQ(nameFilters.size(), 1);
    QStringList names = {"扫描.png", "扫描.PNG", "a.jpeg", "a.tiff", "a.bmp"};
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        names << QStringLiteral("a.") + QString::fromLatin1(format);
    for (const QString& name : names)
        EXPECT_TRUE(QDir::match(patterns, name)) << name.toStdString();
    for (const char* name : {"a.txt", "a.ftd", "png"})
        EXPECT_FALSE(QDir::match(patterns, QString::fromUtf8(name))) << name;
}
