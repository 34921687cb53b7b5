// The word judge of outside texts read the fast way (ASCII skipped eight
// bytes at a time, texts fed in pieces, GBK's words left out once UTF-8 is
// ruled out) gives what the plain way gives: every character of the whole
// text fed to the words one by one.
#include "platform/external/TextReadings.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringDecoder>

#include <string>

using namespace jh::external;

namespace {

std::string shown(const Words::Tally& t) {
    return "sound " + std::to_string(t.sound) + ", lone " + std::to_string(t.lone) + ", broken " +
           std::to_string(t.broken) + ", rare " + std::to_string(t.rare);
}

// The bytes fed in random pieces (some of a single byte).
template <typename Feed> void inPieces(const QByteArray& bytes, QRandomGenerator& random, Feed feed) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype n = random.bounded(4) == 0 ? 1 : 1 + random.bounded(int(bytes.size() - at));
        feed(QByteArrayView(bytes).sliced(at, std::min(n, bytes.size() - at)));
        at += n;
    }
}

// A random text of characters of many kinds: ASCII letters and others,
// accented and other Latin letters, other scripts, Chinese, marks, symbols
// and rare characters.
QString randomText(QRandomGenerator& random) {
    static const char32_t kinds[] = {
        U'a', U'Z', U'q', U'J', U' ', U'1', U',', U'.', U'-', U'\'', U'\t', U'é', U'ñ', U'Å', U'ð', U'þ', U'ë',
        U'Ç', U'ł', U'и', U'Ж', U'α', U'Ω', U'北', U'京', U'カ', U'김', U'ก', U'ש', U'\u0301', U'\u0308',
        U'€', U'Ａ', U'\uE000', U'\u0085', U'\U0001F600', U'\uFE0F', U'\u200D', U'·', U'，'};
    QString text;
    const int n = random.bounded(16);
    for (int i = 0; i < n; ++i) {
        // Runs of ASCII letters, as words have them.
        if (random.bounded(3) == 0) {
            const int letters = 1 + random.bounded(12);
            for (int k = 0; k < letters; ++k)
                text += QChar(char16_t(random.bounded(2) ? 'a' + random.bounded(26) : 'A' + random.bounded(26)));
            continue;
        }
        const char32_t c = kinds[random.bounded(int(std::size(kinds)))];
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// Random GBK bytes: ASCII, the euro sign 0x80, characters of two bytes of
// every part of the code space, four-byte forms, and now and then a byte
// that breaks the form.
QByteArray randomGbk(QRandomGenerator& random) {
    QByteArray bytes;
    const int n = random.bounded(16);
    for (int i = 0; i < n; ++i) {
        switch (random.bounded(8)) {
        case 0:
            bytes += char('a' + random.bounded(26));
            bytes += char('A' + random.bounded(26));
            break;
        case 1:
            bytes += " ,.-1"[random.bounded(5)];
            break;
        case 2:
            bytes += '\x80';
            break;
        case 3: {
            const int trail = random.bounded(2) ? 0x40 + random.bounded(0x3F) : 0x80 + random.bounded(0x7F);
            bytes += char(0x81 + random.bounded(0x7E));
            bytes += char(trail);
            break;
        }
        case 4:
        case 5:
            // GB2312's own: Chinese characters, kana, Greek, Cyrillic.
            bytes += char(0xA1 + random.bounded(0x57));
            bytes += char(0xA1 + random.bounded(0x5E));
            break;
        case 6:
            bytes += char(0x81 + random.bounded(0x7E));
            bytes += char(0x30 + random.bounded(10));
            bytes += char(0x81 + random.bounded(0x7E));
            bytes += char(0x30 + random.bounded(10));
            break;
        default:
            if (random.bounded(6) == 0) bytes += char(random.bounded(2) ? 0xFF : 0x81);
            else bytes += char('a' + random.bounded(26));
            break;
        }
    }
    return bytes;
}

void expectSame(const Words::Tally& fast, const Words::Tally& plain, const QByteArray& bytes) {
    EXPECT_TRUE(fast.sound == plain.sound && fast.lone == plain.lone && fast.broken == plain.broken &&
                fast.rare == plain.rare)
        << "fast: " << shown(fast) << "; plain: " << shown(plain) << "; bytes: " << bytes.toHex(' ').toStdString();
}

} // namespace

// Words that end in an accented letter are words of Latin letters, not
// lone letters, whichever way the text is fed.
TEST(TextWords, AWordsAsciiLettersBeforeItsFirstOtherByteAreInTheWord) {
    for (const char* word : {"José", "Café", "García", "Ångström", "naïve", "ab ðþ"}) {
        SCOPED_TRACE(word);
        const QByteArray bytes(word);
        TextReadings whole;
        whole.feed(bytes);
        expectSame(whole.utf8().words(), Words_Of(QString::fromUtf8(bytes)), bytes);
        // Split just before the accented letter, and byte by byte.
        TextReadings split;
        const qsizetype at = bytes.indexOf(QByteArrayView("\xC3"));
        split.feed(QByteArrayView(bytes).first(at));
        split.feed(QByteArrayView(bytes).sliced(at));
        expectSame(split.utf8().words(), Words_Of(QString::fromUtf8(bytes)), bytes);
    }
    TextReadings jose;
    jose.feed("Jos\xC3\xA9");
    EXPECT_EQ(jose.utf8().words().lone, 0);
    EXPECT_EQ(jose.utf8().words().sound, 1);
}

// Many random texts judged both ways: the UTF-8 reading's words as the
// whole decoded text gives them, the GBK reading's as a checker fed every
// byte from the first gives them, and the judgement of a line the same
// with GBK's words left out once UTF-8 is ruled out.
TEST(TextWords, TheFastJudgeFindsWhatThePlainOneFinds) {
    QRandomGenerator random(20261216);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        switch (round % 3) {
        case 0:
            bytes = randomText(random).toUtf8();
            break;
        case 1:
            bytes = randomGbk(random);
            break;
        default:
            bytes = randomText(random).toUtf8() + randomGbk(random) + randomText(random).toUtf8();
            break;
        }
        TextReadings fast;
        TextReadings judging{TextReadings::ForJudging{}};
        Utf8Check utf8Bytes;
        inPieces(bytes, random, [&](QByteArrayView piece) {
            fast.feed(piece);
            judging.feed(piece);
        });
        for (const char b : bytes)
            utf8Bytes.feed(QByteArrayView(&b, 1));

        // The plain UTF-8 reading: the decoded text, character by character.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        const bool utf8Valid = !utf8.hasError();
        EXPECT_EQ(fast.utf8Valid(), utf8Valid) << bytes.toHex(' ').toStdString();
        EXPECT_EQ(utf8Bytes.valid(), utf8Valid) << bytes.toHex(' ').toStdString();
        if (utf8Valid && !fast.ascii()) {
            expectSame(fast.utf8().words(), Words_Of(text), bytes);
            expectSame(utf8Bytes.words(), Words_Of(text), bytes);
        }

        // The plain GBK reading: every byte from the first.
        GbkCheck gbk;
        gbk.feed(bytes);
        EXPECT_EQ(fast.gbkValid(), gbk.valid()) << bytes.toHex(' ').toStdString();
        if (gbk.valid() && !fast.ascii()) expectSame(fast.gbk().words(), gbk.words(), bytes);

        EXPECT_EQ(int(judging.judge()), int(fast.judge())) << bytes.toHex(' ').toStdString();
    }
}
