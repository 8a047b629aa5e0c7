#include "net/curl.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace orvanta;

TEST(Curl, ThreadsAskingAtOnceAllGetAUsableLibrary)
{
    // The updater's download and a mail test may start together; the set-up must run once and every
    // caller must see it finished.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&ready] {
            auto handle = net::new_curl_easy();
            if (net::curl_ready() && handle != nullptr &&
                curl_easy_setopt(handle.get(), CURLOPT_URL, "https://localhost/") == CURLE_OK)
                ++ready;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ready.load(), 8);
}
