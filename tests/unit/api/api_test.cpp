#include <gtest/gtest.h>

#include "api/api.h"
#include "api/frame.h"
#include "api/web.h"

using namespace zarn;

namespace {

// A request reading one key of every kind the frame decodes.
struct EveryKind {
    std::string password;
    std::optional<std::string> language;
    int64_t length = 0;
    bool symbols = false;
    std::optional<bool> hotkey;
    std::vector<std::string> tags;
    std::map<std::string, std::string> extra;
    std::map<std::string, bool> ui;
    Records fields;
    static constexpr auto keys() {
        return std::tuple{key("password", &EveryKind::password), key("language", &EveryKind::language),
                          key("length", &EveryKind::length),     key("symbols", &EveryKind::symbols),
                          key("hotkey", &EveryKind::hotkey),     key("tags", &EveryKind::tags),
                          key("extra", &EveryKind::extra),       key("ui", &EveryKind::ui),
                          key("fields", &EveryKind::fields)};
    }
};

// The body as the frame decodes it: parsed once, then read into the request.
std::optional<EveryKind> decode(std::string_view body) {
    auto doc = parseBody(body);
    if (!doc) return std::nullopt;
    return decodeRequest<EveryKind>(*doc);
}

}  // namespace

TEST(DecodeRequest, EmptyObjectAndNullGiveZeroValues) {
    for (const char* body : {"{}", " {} ", "null"}) {
        SCOPED_TRACE(body);
        auto r = decode(body);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->password.empty());
        EXPECT_EQ(r->length, 0);
        EXPECT_FALSE(r->symbols);
        EXPECT_FALSE(r->hotkey.has_value());
        EXPECT_FALSE(r->language.has_value());
        EXPECT_TRUE(r->tags.empty());
        EXPECT_TRUE(r->fields.list.empty());
    }
}

TEST(DecodeRequest, KeysOfEveryKindAreTaken) {
    auto r = decode(R"({"password":"pw","length":12,"symbols":true,"hotkey":false,"tags":["a","b"],
        "extra":{"k":"v"},"ui":{"compact":true},"language":"de","fields":[{"label":"x"},null],"unknown":[1,2]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->password, "pw");
    EXPECT_EQ(r->length, 12);
    EXPECT_TRUE(r->symbols);
    ASSERT_TRUE(r->hotkey.has_value());
    EXPECT_FALSE(*r->hotkey);
    EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r->extra.at("k"), "v");
    EXPECT_TRUE(r->ui.at("compact"));
    EXPECT_EQ(r->language.value(), "de");
    EXPECT_EQ(r->fields.list.size(), 2u);
}

TEST(DecodeRequest, NullLeavesEachKeyAtZero) {
    auto r = decode(R"({"hotkey":null,"language":null,"password":null,"length":null,"tags":null,"fields":null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->hotkey.has_value());
    EXPECT_FALSE(r->language.has_value());
    EXPECT_TRUE(r->password.empty());
    EXPECT_EQ(r->length, 0);
    EXPECT_TRUE(r->tags.empty());
    EXPECT_TRUE(r->fields.list.empty());
}

TEST(DecodeRequest, OnlyTheFirstValueCounts) {
    auto r = decode(R"({"password":"a"} trailing junk)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->password, "a");
}

TEST(DecodeRequest, BadBodiesAndWrongTypesAreRefused) {
    const char* bad[] = {
        "",     // empty body
        "{",    // malformed
        "[1]",  // not an object
        R"("text")",
        R"({"password":5})",  // wrong types
        R"({"length":"5"})",
        R"({"length":1.5})",
        R"({"symbols":"yes"})",
        R"({"tags":"a"})",
        R"({"tags":[1]})",
        R"({"extra":{"k":1}})",
        R"({"ui":{"compact":"no"}})",
        R"({"fields":{}})",
        R"({"fields":[1]})",
        R"({"hotkey":0})",
        R"({"language":false})",
        R"({"length":99999999999999999999})",
    };
    for (const char* body : bad) EXPECT_FALSE(decode(body)) << body;
}

TEST(DecodeRequest, KeysTheRequestDoesNotReadArePassedOver) {
    auto r = decode(R"({"name":5,"on":"yes","entries":{},"password":"pw"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->password, "pw");
    EXPECT_TRUE(decodeRequest<NoRequest>(json::parse(R"({"password":5})")));
    EXPECT_FALSE(decodeRequest<NoRequest>(json::parse("[]")));
}

TEST(DecodeRequest, TheFrameAnswersBadRequestForAWrongType) {
    auto s = newServer("/nonexistent/vault.json");
    auto r = callRoute(*s, "generate", R"({"length":"12"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(httpStatus(r.error()), 400);
    EXPECT_EQ(r.error().msg, "bad request");
}

// A key means one thing everywhere in the API: the wrong type is refused even by an endpoint that
// does not read it, while a key no endpoint reads is passed over.
TEST(DecodeRequest, AKeyOfTheAPIHasOneTypeForEveryEndpoint) {
    auto s = newServer("/nonexistent/vault.json");
    for (const char* body : {R"({"password":1})", R"({"fields":{}})", R"({"on":"yes"})"}) {
        auto r = callRoute(*s, "generate", body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(httpStatus(r.error()), 400) << body;
    }
    EXPECT_TRUE(callRoute(*s, "generate", R"({"password":"pw","nonsense":[1,{}],"length":12})"));
}

TEST(JsonText, EscapesHtmlSensitiveCharactersAndEndsWithNewline) {
    EXPECT_EQ(jsonText(ojson{{"a", "<b>&"}}), "{\"a\":\"\\u003cb\\u003e\\u0026\"}\n");
}

TEST(JsonText, KeepsKeyOrderAndReplacesInvalidUtf8) {
    ojson v;
    v["z"] = 1;
    v["a"] = std::string("\xff");
    EXPECT_EQ(jsonText(v), "{\"z\":1,\"a\":\"\xef\xbf\xbd\"}\n");
}

// The library's own text with the three characters escaped: what every answer must equal.
std::string libraryText(const ojson& v) {
    std::string out;
    for (char c : v.dump(-1, ' ', false, ojson::error_handler_t::replace))
        out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
    return out + "\n";
}

TEST(JsonText, WritesWhatTheLibraryWrites) {
    using namespace std::string_literals;
    const std::vector<std::string> texts = {
        "",
        "plain",
        "q\"b\\s/",
        "\b\t\n\f\r",
        "\x01\x1f\x7f"s + '\0' + "end",
        "<a href='x'>&amp;</a>",
        "é ü 𝄞 \xe2\x82\xac",
        "\xf4\x8f\xbf\xbf",  // the last code point
        "\xff",
        "a\xc0\xaf"
        "b",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xe2\x82",
        "x\xe2\x82y",
        "\xc3",
        "\x80\x80",
    };
    std::vector<ojson> values = {
        nullptr,
        true,
        false,
        0,
        -1,
        INT64_MIN,
        INT64_MAX,
        UINT64_MAX,
        1.5,
        -0.0,
        1e300,
        0.1,
        3.0,
        ojson::object(),
        ojson::array(),
        ojson::array({1, "two", nullptr, ojson::array({ojson::object()})}),
        ojson::binary({1, 2, 3}),
    };
    for (const auto& t : texts) {
        values.push_back(t);
        values.push_back(ojson{{t, t}, {"n", ojson::array({t, 2.5})}});
    }
    ojson all = ojson::object();
    for (size_t i = 0; i < values.size(); ++i) all["k" + std::to_string(i)] = values[i];
    values.push_back(all);
    for (const auto& v : values) {
        std::string want = libraryText(v);
        EXPECT_EQ(jsonText(v), want);
        auto secret = jsonSecretText(v);
        EXPECT_EQ(std::string(secret.begin(), secret.end()), want);
    }
}

TEST(OpeningTag, DefaultsAndCustomColour) {
    settings st;
    st.Theme = "green";
    st.Mode = "dark";
    EXPECT_EQ(openingTag(st),
              R"(<html lang="en" data-lang="" data-mode="native" data-theme="dark" data-accent="green")");
    st.Language = "de";
    st.Cursor = false;
    st.Theme = "custom";
    st.Custom = "#22C55E";
    EXPECT_EQ(openingTag(st),
              R"(<html lang="de" data-lang="de" data-mode="native" data-theme="dark" data-accent="custom")"
              R"( data-cursor="off" data-custom="#22C55E" style="--c:#22C55E;--accent-ink:#0A0A0A")");
}
