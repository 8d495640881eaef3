// The door's zlib loader (line/zlib_on_demand.cpp), in a program that, as
// the door, does not link libz: nothing of zlib is loaded until compression
// starts, and then a stream compressed and expanded through it comes back
// byte for byte.
#include <gtest/gtest.h>
#include <link.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace varnix {
namespace {

bool ZlibIsLoaded() {
    bool loaded = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libz.so") != nullptr)
                *static_cast<bool*>(found) = true;
            return 0;
        },
        &loaded);
    return loaded;
}

TEST(ZlibOnDemand, NothingIsLoadedBeforeCompressionStartsAndAStreamComesBackWhole) {
    EXPECT_FALSE(ZlibIsLoaded());
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "IAC DO 0x99 " + std::to_string(i % 7) + "\r\n";

    z_stream out{};
    ASSERT_EQ(deflateInit(&out, Z_DEFAULT_COMPRESSION), Z_OK);
    EXPECT_TRUE(ZlibIsLoaded());
    std::string packed(text.size() + 64, '\0');
    out.next_in = reinterpret_cast<Bytef*>(&text[0]);
    out.avail_in = uInt(text.size());
    out.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    out.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&out, Z_FINISH), Z_STREAM_END);
    packed.resize(packed.size() - out.avail_out);
    EXPECT_EQ(deflateEnd(&out), Z_OK);
    EXPECT_LT(packed.size(), text.size() / 10);

    z_stream in{};
    ASSERT_EQ(inflateInit(&in), Z_OK);
    std::string back(text.size(), '\0');
    in.next_in = reinterpret_cast<Bytef*>(&packed[0]);
    in.avail_in = uInt(packed.size());
    in.next_out = reinterpret_cast<Bytef*>(&back[0]);
    in.avail_out = uInt(back.size());
    EXPECT_EQ(inflate(&in, Z_NO_FLUSH), Z_STREAM_END);
    EXPECT_EQ(inflateEnd(&in), Z_OK);
    EXPECT_EQ(back, text);
    EXPECT_STREQ(zError(Z_DATA_ERROR), "data error");
}

}  // namespace
}  // namespace varnix
