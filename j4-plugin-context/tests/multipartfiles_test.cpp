#include "multipartfiles.h"

#include <testsupport/qtprinters.h>

#include <gtest/gtest.h>

namespace {

using Files = QMap<QString, QByteArray>;

QByteArray binary()
{
    QByteArray bytes("%PDF\r\n\r\n\x00\x01\xff--\r\n", 16);
    bytes.append("--boundar\r\n");
    return bytes;
}

} // namespace

TEST(MultipartFiles, DelimiterFromContentType)
{
    EXPECT_EQ(MultipartFiles::delimiterFromContentType("multipart/form-data; boundary=abc123"), "--abc123");
    EXPECT_EQ(MultipartFiles::delimiterFromContentType(R"(multipart/form-data; boundary="a b;c"; charset=x)"),
              "--a b;c");
    EXPECT_EQ(MultipartFiles::delimiterFromContentType("multipart/form-data;boundary=xyz; charset=utf-8"), "--xyz");
    EXPECT_EQ(MultipartFiles::delimiterFromContentType("multipart/form-data"), "");
    EXPECT_EQ(MultipartFiles::delimiterFromContentType("application/json"), "");
}

TEST(MultipartFiles, Bodies)
{
    const QByteArray pdf = binary();
    const struct
    {
        const char *name;
        QString delimiter;
        QByteArray body;
        Files files;
    } cases[] = {
        {"two named parts", "--b",
         "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"z.txt\"\r\n\r\nzz\r\n"
         "--b\r\nContent-Disposition: form-data; name=\"g\"; filename=a.txt\r\n"
         "Content-Type: text/plain\r\n\r\naa\r\n--b--\r\n",
         {{"a.txt", "aa"}, {"z.txt", "zz"}}},
        {"binary content with CR LF and blank lines", "--boundary",
         "--boundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"doc.pdf\"\r\n"
         "Content-Type: application/pdf\r\n\r\n"
             + pdf + "\r\n--boundary--",
         {{"doc.pdf", pdf}}},
        {"unnamed parts get their number", "--b",
         "--b\r\nContent-Disposition: form-data; filename=\"n.txt\"\r\n\r\nn\r\n--b\r\n\r\nfirst\r\n"
         "--b\r\nX-Other: 1\r\n\r\nsecond\r\n--b--\r\n",
         {{"n.txt", "n"}, {"1", "first"}, {"2", "second"}}},
        {"same name twice keeps the later", "--b",
         "--b\r\nContent-Disposition: form-data; filename=x\r\n\r\none\r\n"
         "--b\r\nContent-Disposition: form-data; filename=x\r\n\r\ntwo\r\n--b--\r\n",
         {{"x", "two"}}},
        {"missing final boundary keeps every byte", "--b",
         "--b\r\nContent-Disposition: form-data; filename=\"cut.bin\"\r\n\r\nabc\r\n",
         {{"cut.bin", "abc\r\n"}}},
        {"cut inside the last headers drops that part", "--b",
         "--b\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nA\r\n--b\r\nContent-Disp",
         {{"a", "A"}}},
        {"preamble and epilogue are not parts", "--b",
         "preamble\r\n--b\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nA\r\n--b--\r\n"
         "epilogue\r\n\r\nmore",
         {{"a", "A"}}},
        {"empty content", "--b", "--b\r\nContent-Disposition: form-data; filename=\"e\"\r\n\r\n\r\n--b--",
         {{"e", ""}}},
    };
    for (const auto &c : cases) {
        MultipartFiles parser(c.delimiter, c.body);
        EXPECT_EQ(parser.getFiles(), c.files) << c.name;
        EXPECT_TRUE(parser.errorString().isEmpty()) << c.name;
    }
}

TEST(MultipartFiles, NoBoundaryOrNoPartIsAnError)
{
    const QByteArray body = "--b\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nA\r\n--b--\r\n";
    const struct
    {
        const char *name;
        QString delimiter;
        QByteArray body;
    } cases[] = {
        {"no boundary", "--", body},
        {"empty delimiter", "", body},
        {"another boundary", "--other", body},
        {"empty body", "--b", ""},
        {"only the close delimiter", "--b", "--b--\r\n"},
        {"headers never end", "--b", "--b\r\nContent-Disposition: form-data; filename=\"a\"\r\n"},
    };
    for (const auto &c : cases) {
        MultipartFiles parser(c.delimiter, c.body);
        EXPECT_TRUE(parser.getFiles().isEmpty()) << c.name;
        EXPECT_FALSE(parser.errorString().isEmpty()) << c.name;
    }
}
