#include "base/direct_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Only what curl alone does right stays with curl: TLS, proxies (no reach),
// credentials for the first host only, other methods and bodies.
TEST(DirectFetch, OnlyAPlainGetWithAReachTakesThePath) {
    struct Row {
        std::string url;
        bool reach;
        std::string method;
        bool takes;
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.1:8080/v/seg.m4s", true, "", true},
        {"HTTP://cdn.example/v/seg.m4s?token=1", true, "GET", true},
        {"http://[::1]:8080/seg.m4s", true, "", true},
        {"https://cdn.example/v/seg.m4s", true, "", false},
        {"http://user:secret@cdn.example/v/seg.m4s", true, "", false},
        {"http://cdn.example/v/seg.m4s", false, "", false},
        {"http://cdn.example/v/seg.m4s", true, "HEAD", false},
        {"ftp://cdn.example/v/seg.m4s", true, "", false},
        {"not an address", true, "", false},
    };
    for (const auto& row : rows) {
        FetchRequest request;
        request.url = row.url;
        request.method = row.method;
        if (row.reach) request.reach = AddressReach::publicOnly;
        EXPECT_EQ(takesDirectFetch(request), row.takes)
            << row.url << (row.reach ? "" : " without a reach") << " " << row.method;
    }
    FetchRequest posted;
    posted.url = "http://cdn.example/api";
    posted.reach = AddressReach::publicOnly;
    posted.body = "{}";
    EXPECT_FALSE(takesDirectFetch(posted)) << "a body";
}

}  // namespace
}  // namespace velmora
