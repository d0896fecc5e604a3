/*
 * Sends JSON messages through the fixture's dispatcher and compares the answer or rejection, the
 * log lines and the calls made to the shell callbacks. `call` takes the page's whole argument
 * list, while `send` and `ok` take one message. A test that watches callbacks sets them first and
 * then calls makeDispatcher, and takeLogLines between steps keeps the lines of one step out of the
 * next check. The other tests work without a dispatcher, on the JSON depth limit, the script that
 * delivers an event and the forms of BridgeMessage.
 */
#include "bridge/bridge_dispatcher.hpp"

#include "actions/action_table.hpp"
#include "bridge/delivery_script.hpp"
#include "support/bridge_fixture.hpp"

namespace velquin {
namespace {

using test::parse;

struct Dispatcher : test::BridgeFixture {};

TEST_F(Dispatcher, AnswersMalformedAndUnknownMessagesByTheProtocol) {
    struct Case {
        const char* arguments;  // the page's argument list
        const char* result;     // expected answer, or nullptr when the call is rejected
        const char* log;        // the one log line expected, or nullptr for none
    };
    // An argument list without a usable message answers null, but a text that does not parse, or
    // parses to something other than an object, rejects the call. The same wrong field can end
    // differently by action: "key":5 rejects a READ, while NAVIGATE answers null and logs the
    // error. BATCH_READ appears as an object and as text to show that both forms get the same
    // answer.
    const Case cases[] = {
        {R"([])", "null", nullptr},
        {R"([5])", "null", nullptr},
        {R"(["null"])", "null", nullptr},
        {R"(["not json"])", nullptr, nullptr},
        {R"(["[1,2]"])", nullptr, nullptr},
        {R"([{"action":5}])", nullptr, nullptr},
        {R"([{}])", "null", "BridgeProto [WRN] Unknown action: "},
        {R"([{"action":"read"}])", "null", "BridgeProto [WRN] Unknown action: read"},
        {R"([{"action":"GET_VERSION"}])", "null", "BridgeProto [WRN] Unknown action: GET_VERSION"},
        {R"([{"action":"READ","namespace":"projects","projectId":"p1","key":5}])", nullptr, nullptr},
        {R"([{"action":"NAVIGATE","key":5}])", "null",
         "BridgeProto [ERR] Error processing message: Invalid message: \"key\" must be a text, not a number"},
        {R"([{"action":"BATCH_READ"}])", "[]", nullptr},
        {R"(["{\"action\":\"BATCH_READ\"}"])", "[]", nullptr},
        {R"([{"action":"BATCH_READ","reads":{}}])", nullptr, nullptr},
        {R"([{"action":"OPEN_WEBVIEW"}])", R"({"success":false,"error":"Missing url"})", nullptr},
        {R"([{"action":"OPEN_WEBVIEW","payload":"https://x"}])", nullptr, nullptr},
        {R"([{"action":"OPEN_WEBVIEW","payload":{"url":5}}])", nullptr, nullptr},
        {R"([{"action":"OPEN_WEBVIEW","payload":{"url":"https://pay"}}])",
         R"({"success":false,"error":"Shell not mounted"})", nullptr},
    };
    for (const Case& c : cases) {
        const auto outcome = call(parse(c.arguments));
        if (c.result == nullptr) {
            EXPECT_FALSE(outcome.has_value()) << c.arguments;
        } else {
            // ASSERT rather than EXPECT, because the next line reads the value, which a rejected
            // call does not have.
            ASSERT_TRUE(outcome.has_value()) << c.arguments << ": " << outcome.error();
            EXPECT_EQ(*outcome, parse(c.result)) << c.arguments;
        }
        // Taken in every round, also after a rejection, so that a line logged by one case cannot
        // fail a later case that expects none.
        const auto lines = takeLogLines();
        if (c.log == nullptr)
            EXPECT_TRUE(lines.empty()) << c.arguments << " logged " << lines.front();
        else
            EXPECT_EQ(lines.back(), c.log) << c.arguments;
    }
}

// The callbacks append to one list, so the single comparison at the end checks the order of the
// calls as well as their contents.
TEST_F(Dispatcher, LifecycleMessagesReachTheShellAfterTheCallAnswered) {
    std::vector<std::string> seen;
    callbacks.ready = [&] { seen.push_back("ready"); };
    callbacks.navigate = [&](const Json& target) { seen.push_back("navigate " + target.dump()); };
    callbacks.close = [&](const std::optional<std::string>& reason) {
        seen.push_back("close " + reason.value_or("-"));
    };
    callbacks.error = [&](const std::string& error) { seen.push_back("error " + error); };
    makeDispatcher();

    EXPECT_EQ(ok(parse(R"({"action":"READY"})")), nullptr);
    EXPECT_EQ(takeLogLines(), std::vector<std::string>{"BridgeProto [DBG] Bridge ← READY"});
    // A bare text payload reaches the callback as an object with that text as its route; an object
    // payload, as in the next call, is passed on with its fields.
    ok(parse(R"({"action":"NAVIGATE","payload":"/page/"})"));
    ok(parse(R"({"action":"NAVIGATE","payload":{"route":"/a","sdkId":"s2"}})"));
    ok(parse(R"({"action":"CLOSE","payload":{"reason":"done"}})"));
    // A reason at the top level wins over the one inside the payload, hence "close top".
    ok(parse(R"({"action":"CLOSE","reason":"top","payload":{"reason":"inner"}})"));
    ok(parse(R"({"action":"ERROR","payload":{"error":"boom"},"url":"https://u","path":"p"})"));
    ok(parse(R"({"action":"ERROR"})"));
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", R"(navigate {"route":"/page/"})",
                                              R"(navigate {"route":"/a","sdkId":"s2"})", "close done",
                                              "close top", "error boom", "error Unknown error"}));
    // These are the lines since READY. Two are searched for because other messages logged in
    // between; the last must come from the ERROR without a payload, which gets the text "Unknown
    // error".
    const auto lines = takeLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BridgeProto [DBG] Bridge ← ERROR https://u p"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Bridge [ERR] SDK ERROR: boom"), lines.end());
    EXPECT_EQ(lines.back(), "Bridge [ERR] SDK ERROR: Unknown error");
}

// Seven colour texts give three callbacks. Outer spaces and repeated '#' are dropped, six digits
// get full opacity (#112233 becomes 0xFF112233) and eight digits are taken as ARGB. Three or seven
// digits, a non-hex digit or an empty text call nothing, yet the message is still answered.
TEST_F(Dispatcher, NavColorIsReadBeforeTheSystemUiHandler) {
    std::vector<std::uint32_t> colours;
    callbacks.navColor = [&](std::uint32_t argb) { colours.push_back(argb); };
    makeDispatcher();
    for (const char* colour : {"#112233", " #80112233 ", "##aabbcc", "#123", "#GG1122", "", "#1122334"})
        ok(Json{{"action", "SET_SYSTEM_UI_OVERLAY_STYLE"}, {"payload", {{"navColor", colour}}}});
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0xFF112233, 0x80112233, 0xFFAABBCC}));
    // Unlike a malformed colour text, a payload that is not an object or a colour that is not a
    // text rejects the call.
    EXPECT_FALSE(send(parse(R"({"action":"SET_SYSTEM_UI_OVERLAY_STYLE","payload":"#112233"})")));
    EXPECT_FALSE(send(parse(R"({"action":"SET_SYSTEM_UI_OVERLAY_STYLE","payload":{"navColor":1}})")));
    // Drops what the colour messages logged, so that the comparison below sees just the two
    // brightness lines. The second of them shows that a missing payload counts as "light".
    takeLogLines();
    EXPECT_EQ(ok(parse(R"({"action":"SET_SYSTEM_UI_OVERLAY_STYLE","payload":{"brightness":"dark"}})")),
              parse(R"({"success":true})"));
    EXPECT_EQ(ok(parse(R"({"action":"SET_SYSTEM_UI_OVERLAY_STYLE"})")), parse(R"({"success":true})"));
    EXPECT_EQ(takeLogLines(),
              (std::vector<std::string>{"Bridge [INF] SET_SYSTEM_UI_OVERLAY_STYLE: brightness=dark",
                                        "Bridge [INF] SET_SYSTEM_UI_OVERLAY_STYLE: brightness=light"}));
}

TEST_F(Dispatcher, WrongJsonTypesNeverCrashAndEitherRejectOrAnswer) {
    // Every action, every key the protocol knows, every JSON type: the call is rejected or
    // answered, and nothing escapes. Run under the sanitizers this also checks memory safety.
    const Json wrongValues = parse(R"([5, -1.5, true, [1, "a"], {"a": {"b": null}}, "text", "", null])");
    // With these 14 keys and the 8 values above, each action gets 112 messages, and each message
    // has one field besides its action.
    const char* keys[] = {"namespace", "projectId", "key", "payload", "requestId", "path", "etag",
                          "reason",    "error",     "url", "method",  "headers",   "body", "reads"};
    size_t rejected = 0, answered = 0;
    // The names are collected before anything is sent, so the loop over the action table is
    // finished when the calls run. The views do not own their text, which has to stay alive until
    // the last message is built.
    std::vector<std::string_view> wireTexts;
    for (const auto& entry : actions.entries()) wireTexts.push_back(entry.wireText);
    for (std::string_view wireText : wireTexts) {
        for (const char* key : keys) {
            for (const Json& value : wrongValues) {
                Json message = Json::object();
                message["action"] = wireText;
                message[key] = value;
                const auto outcome = send(message);
                (outcome ? answered : rejected)++;
                // Where an answer has a "success" field, the page must be able to read it as a
                // boolean, whatever was wrong in the message.
                if (outcome && outcome->is_object() && outcome->contains("success")) {
                    EXPECT_TRUE((*outcome)["success"].is_boolean()) << message.dump();
                }
            }
        }
    }
    // Both outcomes must occur; with an empty action table the loops would check nothing and both
    // counts would stay 0.
    EXPECT_GT(rejected, 0u);
    EXPECT_GT(answered, 0u);
}

// "[[[...1...]]]" nested `depth` levels deep.
std::string nestedList(size_t depth) {
    // Parentheses matter here: braces would make a two-character text of `depth` and the bracket.
    // A depth of 2 gives "[[1]]".
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST(JsonFromOutside, NestingIsLimitedWhileParsing) {
    struct Case {
        std::string text;
        bool parsed;
    };
    const std::string deep(100000, '[');
    // Objects and lists count towards the same limit: an object around maxJsonDepth - 1 lists is
    // exactly at the limit, and one more list is refused.
    const Case cases[] = {
        {nestedList(maxJsonDepth), true},
        {nestedList(maxJsonDepth + 1), false},
        {"{\"a\":" + nestedList(maxJsonDepth - 1) + "}", true},
        {"{\"a\":" + nestedList(maxJsonDepth) + "}", false},
        // Brackets inside texts, escaped quotes included, are not nesting.
        {"[\"" + std::string(2000, '[') + "\\\"" + std::string(2000, '{') + "\"]", true},
        {deep, false},
        {"{\"a\":" + deep + "},\"b\":1}", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseJson(c.text);
        EXPECT_EQ(parsed.has_value(), c.parsed) << c.text.substr(0, 80);
    }
    // This text is also unfinished, but the depth is reported and not a syntax error, so parsing
    // gives up at the limit instead of reading on to the end.
    EXPECT_EQ(parseJson(deep).error().kind, JsonError::Kind::tooDeep);
    EXPECT_EQ(parseJson(deep).error().text, "JSON nested deeper than 512 levels");
    EXPECT_EQ(parseJson("not json").error().kind, JsonError::Kind::syntax);
}

TEST_F(Dispatcher, DeeplyNestedMessagesAreRefusedWithoutCrashing) {
    // 100,000 levels and another key after them: the text form of a message from the page.
    Json arguments = Json::array();
    // The message is pushed as a text, so the dispatcher has to parse it itself; parsing it in the
    // test would leave the dispatcher's own limit untested.
    arguments.push_back(R"({"action":"SAVE","path":"__global/deep","payload":)" + std::string(100000, '[') +
                        std::string(100000, ']') + R"(,"etag":"e"})");
    const auto refused = call(arguments);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "FormatException: JSON nested deeper than 512 levels");

    // Up to the limit everything still works, records included.
    arguments[0] = R"({"action":"SAVE","path":"__global/deep","payload":)" + nestedList(500) + "}";
    // value_or turns a rejection into a text that differs from null, so a failure shows up as a
    // mismatch. The 500 lists and the message object around them make 501 levels, below the limit
    // of 512.
    EXPECT_EQ(call(arguments).value_or("<rejected>"), nullptr);
    const Json read = ok(parse(R"({"action":"READ","path":"__global/deep"})"));
    EXPECT_EQ(read["data"], parse(nestedList(500)));
}

// The origin must match exactly and the path must begin with the given prefix; on other pages the
// script does nothing. The value is written into both branches, but one run takes one of them:
// SdkReceiveMessage if the page has it, otherwise postMessage.
TEST(DeliveryScript, RunsOnlyInThePortalsDocumentsWithTheValueTwice) {
    const Json event = parse(R"({"action":"LOCAL_NOTIFICATION_TAPPED","payload":{"id":"n1"}})");
    const std::string j = R"({"action":"LOCAL_NOTIFICATION_TAPPED","payload":{"id":"n1"}})";
    EXPECT_EQ(deliveryScript(event, {{"https://localhost:4000", "/sdk/"}, {"http://localhost:5173", "/"}}),
              R"(if ([["https://localhost:4000","/sdk/"],["http://localhost:5173","/"]])"
              ".some(([o, p]) => location.origin === o && location.pathname.startsWith(p))) {\n"
              "        if (window.SdkReceiveMessage) {\n          window.SdkReceiveMessage(" +
                  j + ");\n        } else {\n          window.postMessage(" + j +
                  ", location.origin);\n        }\n      }\n");
}

TEST(BridgeMessageForms, TextAndJsonFormsKeepFieldOrder) {
    // The fields arrive in a different order from the one toJson writes. The unknown "junk" is
    // dropped, while the headers keep their order of arrival, B before A.
    const auto m = BridgeMessage::from(parse(R"({"body":[1],"key":"k","action":"READ","namespace":"projects",
        "headers":{"B":"2","A":"1"},"junk":1})"));
    ASSERT_TRUE(m);
    // The text form shows absent fields as null, whereas the JSON form below leaves them out.
    EXPECT_EQ(m->toString(),
              "BridgeMessage(action: READ, namespace: projects, projectId: null, key: k, requestId: null)");
    EXPECT_EQ(m->toJson().dump(),
              R"({"action":"READ","namespace":"projects","key":"k","headers":{"B":"2","A":"1"},"body":[1]})");
    // A header value that is not a text makes the whole message invalid.
    EXPECT_FALSE(BridgeMessage::from(parse(R"({"headers":{"A":1}})")));
}

}  // namespace
}  // namespace velquin
