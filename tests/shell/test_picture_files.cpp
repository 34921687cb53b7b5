// The files behind the pages' background pictures: their stored paths, the
// scanned file's name and turning them.

#include "core/Paths.h"
#include "shell/PictureFiles.h"
#include "support/TestPictures.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace jh;

namespace {

QImage read(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QByteArray formatOf(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

// The largest difference of one colour channel between two pictures of one
// size, leaving out the pixels within `margin` of the edges of 16-pixel
// blocks; 256 when their sizes differ.
int largestDifference(const QImage& a, const QImage& b, int margin) {
    if (a.size() != b.size()) return 256;
    const auto nearEdge = [margin](int v) { return v % 16 < margin || v % 16 >= 16 - margin; };
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (nearEdge(x) || nearEdge(y)) continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

TEST(PictureFiles, PageTextBecomesAPlainNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {" 1", "1"}, {"2", "2"}, {"", "0"}, {"3 页", "3"}, {"  12", "12"}};
    for (const auto& [text, remark] : cases)
        EXPECT_EQ(Page_Remark(QString::fromUtf8(text)), QString::fromUtf8(remark)) << text;
}

TEST(PictureFiles, PathsInTheTemplatesFolderAreStoredRelativeToIt) {
    struct Case {
        const char* path;
        const char* templatePath;
        const char* stored;
    };
    const Case cases[] = {
        // The folder matched regardless of letter case.
        {"/data/FORMS/scan/p1.jpg", "/data/forms/a.ftd", "File.Path\\scan/p1.jpg"},
        {"/data/forms/a_0.jpg", "/data/forms/a.ftd", "File.Path\\a_0.jpg"},
        // Either separator.
        {"D:\\forms\\p.bmp", "D:/forms/a.ftd", "File.Path\\p.bmp"},
        // Outside the folder: the full path.
        {"/elsewhere/p.jpg", "/data/forms/a.ftd", "/elsewhere/p.jpg"},
        {"/data/p.jpg", "/data/forms/a.ftd", "/data/p.jpg"},
    };
    for (const Case& c : cases) {
        const QString stored =
            Template_Relative_Path(QString::fromUtf8(c.path), QString::fromUtf8(c.templatePath));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.path;
    }
    // What is stored is found again after the template and its pictures
    // moved together.
    const QString stored = Template_Relative_Path("/data/forms/scan/p1.jpg", "/data/forms/a.ftd");
    EXPECT_EQ(Expand_Path_Macros(stored, "/moved/here/a.ftd"), QStringLiteral("/moved/here/scan/p1.jpg"));
}

TEST(PictureFiles, AScanGoesBesideTheTemplateNamedByItsPage) {
    EXPECT_EQ(Scanned_Picture_Path("/t/发票.ftd", "1"), QStringLiteral("/t/发票_1.jpg"));
    EXPECT_EQ(Scanned_Picture_Path("/t/a.ftd", "0"), QStringLiteral("/t/a_0.jpg"));
}

TEST(PictureFiles, LosslessPicturesTurnPixelForPixelAndKeepTheirFormat) {
    QTemporaryDir dir;
    const QImage original = test::Asymmetric_Picture();
    for (const char* format : {"bmp", "png", "tif"}) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("page.") + QLatin1String(format));
        ASSERT_TRUE(original.save(path, format));
        const QByteArray stored = formatOf(path);

        // A quarter turn clockwise: the left column becomes the top row,
        // read from the bottom up.
        ASSERT_TRUE(Turn_Picture_File(path, 1));
        const QImage turned = read(path);
        ASSERT_EQ(turned.size(), original.size().transposed());
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x)
                ASSERT_EQ(turned.pixel(original.height() - 1 - y, x), original.pixel(x, y)) << x << "," << y;
        EXPECT_EQ(formatOf(path), stored);

        // Back a quarter turn: the starting picture.
        ASSERT_TRUE(Turn_Picture_File(path, 3));
        EXPECT_EQ(read(path), original);

        // Half a turn: upside down; twice: the start again.
        ASSERT_TRUE(Turn_Picture_File(path, 2));
        EXPECT_EQ(read(path), original.mirrored(true, true));
        ASSERT_TRUE(Turn_Picture_File(path, 2));
        EXPECT_EQ(read(path), original);
        EXPECT_EQ(formatOf(path), stored);
    }
}

// A picture of 16-pixel blocks of one colour each, 4 by 2 blocks.
QImage blockPicture() {
    QImage image(64, 32, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(200, 30, 30),  qRgb(30, 200, 30),  qRgb(30, 30, 200),   qRgb(220, 220, 40),
                            qRgb(40, 220, 220), qRgb(220, 40, 220), qRgb(250, 250, 250), qRgb(10, 10, 10)};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colours[(y / 16) * 4 + x / 16]);
    return image;
}

TEST(PictureFiles, JpegTurnsBackToItsDecodedPixels) {
    // A JPEG is encoded again at every turn, so what comes back is compared
    // with the picture as decoded before the turns. Blocks of one colour on
    // the encoder's block grid are kept exactly at full quality; what the
    // encoder cannot keep is colour at the blocks' edges, which its halved
    // colour resolution smears a little further at each encoding.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.jpg"));

    // Grey (as the scanner's grey pages are): pixel for pixel.
    ASSERT_TRUE(blockPicture().convertToFormat(QImage::Format_Grayscale8).save(path, "jpg", 100));
    const QImage grey = read(path);
    ASSERT_TRUE(Turn_Picture_File(path, 1));
    EXPECT_EQ(read(path), grey.transformed(QTransform().rotate(90)));
    ASSERT_TRUE(Turn_Picture_File(path, 3));
    EXPECT_EQ(read(path), grey);
    EXPECT_EQ(formatOf(path), QByteArray("jpeg"));

    // Colour: within a few levels away from the colour edges, while a wrong
    // turn would put other blocks there (differences of 100 and more).
    ASSERT_TRUE(blockPicture().save(path, "jpg", 100));
    const QImage start = read(path);
    ASSERT_TRUE(Turn_Picture_File(path, 1));
    const QImage turned = read(path);
    EXPECT_LE(largestDifference(turned, start.transformed(QTransform().rotate(90)), 4), 4);
    EXPECT_GE(largestDifference(turned, start.transformed(QTransform().rotate(270)), 4), 100);
    ASSERT_TRUE(Turn_Picture_File(path, 3));
    EXPECT_LE(largestDifference(read(path), start, 4), 4);
    EXPECT_EQ(formatOf(path), QByteArray("jpeg"));
}

TEST(PictureFiles, TheFormatComesFromTheContentNotTheName) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("named.bmp"));
    ASSERT_TRUE(test::Asymmetric_Picture().save(path, "png"));
    ASSERT_TRUE(Turn_Picture_File(path, 1));
    EXPECT_EQ(formatOf(path), QByteArray("png"));
    EXPECT_EQ(read(path).size(), QSize(24, 40));
}

TEST(PictureFiles, AFileThatIsNoPictureIsLeftAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    EXPECT_FALSE(Turn_Picture_File(path, 1));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a picture"));

    const QString missing = dir.filePath(QStringLiteral("missing.bmp"));
    EXPECT_FALSE(Turn_Picture_File(missing, 2));
    EXPECT_FALSE(QFile::exists(missing));
}
