/*
 * Checks the password hashing helpers: two hashes of one password differ, are upper case and do
 * not contain the password, and each verifies only against that exact password, case and spacing
 * included.
 */
#include "core/PasswordHash.h"

#include <gtest/gtest.h>

using namespace jh;

TEST(PasswordHash, ProtectedFormIsSaltedOneWayAndUpperCase) {
    const QString a = Hash_Password("SECRET");
    const QString b = Hash_Password("SECRET");
    EXPECT_NE(a, b) << "a new salt every time";
    EXPECT_EQ(a, a.toUpper());
    EXPECT_FALSE(a.contains("SECRET"));
    EXPECT_TRUE(Is_Password_Hash(a));
    EXPECT_TRUE(Verify_Password_Hash(a, "SECRET"));
    EXPECT_TRUE(Verify_Password_Hash(b, "SECRET"));
    EXPECT_FALSE(Verify_Password_Hash(a, "secret"));
    EXPECT_FALSE(Verify_Password_Hash(a, "SECRET "));
    EXPECT_FALSE(Verify_Password_Hash(a, ""));
}

TEST(PasswordHash, PlainValuesAreToldApart) {
    // Strings with part of the protected form's shape, or its prefix in lower case, must be
    // neither recognised as a hash nor verified against themselves.
    for (const char* plain : {"", "SECRET", "PBKDF2-SHA256", "PBKDF2-SHA256$1$AB$CD", "pbkdf2-sha256$100000$"}) {
        EXPECT_FALSE(Is_Password_Hash(plain)) << plain;
        EXPECT_FALSE(Verify_Password_Hash(plain, plain)) << plain;
    }
    QString tampered = Hash_Password("X");
    // Changing only the last character keeps the form recognisable but must fail verification.
    tampered[tampered.size() - 1] = tampered.back() == u'0' ? u'1' : u'0';
    EXPECT_TRUE(Is_Password_Hash(tampered));
    EXPECT_FALSE(Verify_Password_Hash(tampered, "X"));
}
