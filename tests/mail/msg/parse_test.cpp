#include "OrnMsg.h"

#include <gtest/gtest.h>

static std::vector<std::string> L(std::initializer_list<const char*> l)
{
    return std::vector<std::string>(l.begin(), l.end());
}

TEST(Parse, SinglePartTextMessage)
{
    TOrnMsg m;
    m.SetRawMail(L({"From: \"John Doe\" <jd@example.org>", "Subject: Hello", " World", "",
                    "", "line one", "line two"}));
    EXPECT_EQ(m.From, "jd@example.org");
    EXPECT_EQ(m.FromName, "\"John Doe\"");
    EXPECT_EQ(m.Subject, "HelloWorld");
    EXPECT_EQ(m.ContentType, "TEXT/PLAIN");
    EXPECT_EQ(m.ContentTransferEncoding, "7BIT");
    EXPECT_EQ(m.Text, L({"line one", "line two"}));
    EXPECT_TRUE(m.RawMail.empty());
}
