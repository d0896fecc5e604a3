#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/host_channels.hpp"
#include "notifications/fake_notifier.hpp"
#include "notifications/host_notifier.hpp"
#include "notifications/importance.hpp"
#include "notifications/local_notification_service.hpp"
#include "support/bridge_fixture.hpp"

namespace velquin {
namespace {

using test::parse;

// The service keeps using the notifier it is built with, so the notifier is declared first and
// outlives it.
struct LocalNotifications : test::BridgeFixture {
    test::FakeNotifier notifier;
    LocalNotificationService service{notifier};

    void SetUp() override {
        BridgeFixture::SetUp();
        // A plain pointer to a fixture member: services does not own it. It is set before the
        // actions are registered and the dispatcher is made.
        services.notifications = &service;
        registerActions(actions, services, std::array{ActionGroup::notifications});
        makeDispatcher();
    }

    // Sends the action as a page would and returns the whole answer. A refusal comes back as
    // success false with an error text, so the cases can compare complete answers.
    Json init(const char* payload) {
        return ok(Json{{"action", "INIT_LOCAL_NOTIFICATIONS"}, {"payload", parse(payload)}});
    }
    Json show(const char* payload) {
        return ok(Json{{"action", "SHOW_LOCAL_NOTIFICATION"}, {"payload", parse(payload)}});
    }
};

constexpr const char* succeeded = R"({"success":true})";

TEST_F(LocalNotifications, InitialisationChecksItsPayloadBeforeTheDesktopIsAsked) {
    struct Case {
        const char* payload;
        const char* answer;
        const char* log;  // nullptr: nothing logged
        bool asked;       // the desktop's service was initialised
    };
    // Two kinds of refusal differ in the log. A missing or empty field is only answered, while a
    // field of the wrong type is logged as an error too. The action's name then stands twice in
    // the line, once from the log prefix and once from the error text itself.
    const Case cases[] = {
        {"null", R"({"success":false,"error":"Missing \"defaultIcon\" in payload"})", nullptr, false},
        {R"({"defaultIcon":""})", R"({"success":false,"error":"Missing \"defaultIcon\" in payload"})",
         nullptr, false},
        {R"({"defaultIcon":7})",
         R"({"success":false,"error":"INIT_LOCAL_NOTIFICATIONS: \"defaultIcon\" must be a text, not a number"})",
         "Bridge [ERR] INIT_LOCAL_NOTIFICATIONS: INIT_LOCAL_NOTIFICATIONS: \"defaultIcon\" must be a text, "
         "not a number",
         false},
        {R"({"defaultIcon":"ic","channel":{"id":"news"}})",
         R"({"success":false,"error":"channel must include id and name"})", nullptr, false},
        {R"({"defaultIcon":"ic","channel":{"name":"News"}})",
         R"({"success":false,"error":"channel must include id and name"})", nullptr, false},
        {R"({"defaultIcon":"ic","channel":{"id":"news","name":5}})",
         R"({"success":false,"error":"INIT_LOCAL_NOTIFICATIONS: \"name\" must be a text, not a number"})",
         "Bridge [ERR] INIT_LOCAL_NOTIFICATIONS: INIT_LOCAL_NOTIFICATIONS: \"name\" must be a text, not a "
         "number",
         false},
        {R"({"defaultIcon":"ic","channel":"news"})", succeeded,
         "PushNotif [INF] Local notifications initialized (icon=ic)", true},
        {R"({"defaultIcon":"ic"})", succeeded, "PushNotif [INF] Local notifications initialized (icon=ic)",
         true},
    };
    for (const Case& c : cases) {
        // Reset for each case, so the count below shows whether this payload alone got as far as
        // the desktop.
        notifier.initialised = 0;
        EXPECT_EQ(init(c.payload), parse(c.answer)) << c.payload;
        // Lines are taken after each case, so that none from an earlier payload counts against the
        // next one.
        const auto lines = takeLogLines();
        EXPECT_EQ(lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.payload;
        EXPECT_EQ(notifier.initialised, c.asked ? 1 : 0) << c.payload;
    }
    EXPECT_FALSE(service.defaultChannel()) << "a channel that is not a map counts as absent";

    // From here the fake answers with this error. The payload is valid and names a channel, so the
    // only thing that can fail is the desktop's own initialisation.
    notifier.refuse = NotificationError{NotificationError::Kind::unavailable, "no notification server"};
    EXPECT_EQ(init(R"({"defaultIcon":"ic","channel":{"id":"a","name":"A"}})"),
              parse(R"({"success":false,"error":"no notification server"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Bridge [ERR] INIT_LOCAL_NOTIFICATIONS: no notification server"});
    // The channel may be stored only after the desktop has accepted; storing it earlier would
    // leave channel a as the default here.
    EXPECT_FALSE(service.defaultChannel()) << "a failed initialisation sets no channel";
}

TEST_F(LocalNotifications, ImportanceWordsAndNumbersMapToTheDesktopsPriority) {
    struct Case {
        const char* given;  // nullptr: absent
        Importance importance;
        NotificationPriority priority;
    };
    using P = NotificationPriority;
    // Words match in any case, and whole numbers 0 to 5 match by value. Anything else falls back
    // to high, not normal: 9, -1, a number too large for a signed 64-bit integer, a boolean, null,
    // an absent value, and even 3.0, which is not stored as an integer. Six importances fold into
    // three priorities, so none, min and low all show as low.
    const Case cases[] = {
        {"0", Importance::none, P::low},
        {"\"none\"", Importance::none, P::low},
        {"1", Importance::min, P::low},
        {"\"Min\"", Importance::min, P::low},
        {"2", Importance::low, P::low},
        {"\"low\"", Importance::low, P::low},
        {"3", Importance::normal, P::normal},
        {"\"DEFAULT\"", Importance::normal, P::normal},
        {"4", Importance::high, P::high},
        {"\"high\"", Importance::high, P::high},
        {"5", Importance::max, P::high},
        {"\"MAX\"", Importance::max, P::high},
        {"9", Importance::high, P::high},
        {"-1", Importance::high, P::high},
        {"18446744073709551615", Importance::high, P::high},
        {"3.0", Importance::high, P::high},
        {"\"loud\"", Importance::high, P::high},
        {"true", Importance::high, P::high},
        {"null", Importance::high, P::high},
        {nullptr, Importance::high, P::high},
    };
    for (const Case& c : cases) {
        const Json given = c.given ? parse(c.given) : Json();
        // A null pointer means the key is absent, while a pointer to a JSON null means it was
        // given as null; both must lead to high.
        EXPECT_EQ(importanceOf(c.given ? &given : nullptr), c.importance) << (c.given ? c.given : "absent");
        EXPECT_EQ(priorityOf(c.importance), c.priority) << (c.given ? c.given : "absent");
    }
    // Through the action: the channel's importance becomes the priority of what it shows.
    init(R"({"defaultIcon":"ic","channel":{"id":"quiet","name":"Quiet","importance":"MIN"}})");
    // Names no channel, so the default channel set just before supplies the importance: MIN
    // becomes min, and min becomes low.
    show(R"({"id":1,"iconResName":"ic"})");
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].priority, P::low);
    EXPECT_EQ(service.defaultChannel()->importance, Importance::min);
}

TEST_F(LocalNotifications, ShowingNeedsAnIdAnIconAndAChannel) {
    struct Case {
        const char* payload;
        const char* answer;
        const char* log;            // nullptr: nothing logged
        // -1 is free to mean nothing shown because no case expects a notification with that id.
        std::int64_t shownId = -1;  // the id the desktop got; -1 for nothing shown
    };
    const char* noChannel =
        R"({"success":false,"error":"Bad state: No notification channel configured. Pass channelId/channelName or call initializeLocalNotifications with a channel first."})";
    // No case initialises first, so there is no default channel and a request needs both channelId
    // and channelName. Fractional ids are cut toward zero: 7.9 gives 7 and -2.5 gives -2, where
    // rounding down would give -3. 1e300 is a number but too large for an id. An empty iconResName
    // is accepted although a missing one is refused, and an action needs a title besides its id.
    const Case cases[] = {
        {R"({"iconResName":"ic"})",
         R"({"success":false,"error":"Payload must include id (int) and iconResName"})", nullptr},
        {R"({"id":3})", R"({"success":false,"error":"Payload must include id (int) and iconResName"})",
         nullptr},
        {R"({"id":"3","iconResName":"ic"})",
         R"({"success":false,"error":"SHOW_LOCAL_NOTIFICATION: \"id\" must be a number, not a text"})",
         "Bridge [ERR] SHOW_LOCAL_NOTIFICATION: SHOW_LOCAL_NOTIFICATION: \"id\" must be a number, not a "
         "text"},
        {R"({"id":1e300,"iconResName":"ic","channelId":"c","channelName":"C"})",
         R"({"success":false,"error":"SHOW_LOCAL_NOTIFICATION: \"id\" is out of range"})",
         "Bridge [ERR] SHOW_LOCAL_NOTIFICATION: SHOW_LOCAL_NOTIFICATION: \"id\" is out of range"},
        {R"({"id":7.9,"iconResName":"ic"})", noChannel,
         "Bridge [ERR] SHOW_LOCAL_NOTIFICATION: Bad state: No notification channel configured. Pass "
         "channelId/channelName or call initializeLocalNotifications with a channel first."},
        {R"({"id":7.9,"iconResName":"ic","channelId":"c"})", noChannel,
         "Bridge [ERR] SHOW_LOCAL_NOTIFICATION: Bad state: No notification channel configured. Pass "
         "channelId/channelName or call initializeLocalNotifications with a channel first."},
        {R"({"id":7.9,"iconResName":"","channelId":"c","channelName":"C"})", succeeded, nullptr, 7},
        {R"({"id":-2.5,"iconResName":"ic","channelId":"c","channelName":"C"})", succeeded, nullptr, -2},
        {R"({"id":4,"iconResName":"ic","channelId":"c","channelName":"C","actions":[{"id":"x"}]})",
         R"({"success":false,"error":"SHOW_LOCAL_NOTIFICATION: \"actions\" must be a list of {\"id\", \"title\"} texts"})",
         "Bridge [ERR] SHOW_LOCAL_NOTIFICATION: SHOW_LOCAL_NOTIFICATION: \"actions\" must be a list of "
         "{\"id\", "
         "\"title\"} texts"},
    };
    for (const Case& c : cases) {
        // The fake keeps what it was shown, so without this an earlier success would be counted
        // for a later refusal.
        notifier.shown.clear();
        EXPECT_EQ(show(c.payload), parse(c.answer)) << c.payload;
        const auto lines = takeLogLines();
        EXPECT_EQ(lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.payload;
        if (c.shownId == -1) {
            EXPECT_TRUE(notifier.shown.empty()) << c.payload;
        } else {
            ASSERT_EQ(notifier.shown.size(), 1u) << c.payload;
            EXPECT_EQ(notifier.shown[0].id, c.shownId) << c.payload;
        }
    }
}

TEST_F(LocalNotifications, TheDefaultChannelStaysUntilAnotherReplacesIt) {
    init(
        R"({"defaultIcon":"ic","channel":{"id":"news","name":"News","description":"Daily","importance":"low"}})");
    // Initialises again without a channel: the icon changes, but the news channel must remain the
    // default with its description and importance.
    init(R"({"defaultIcon":"other"})");
    ASSERT_TRUE(service.defaultChannel());
    EXPECT_EQ(*service.defaultChannel(), (NotificationChannel{"news", "News", "Daily", Importance::low}));
    EXPECT_EQ(show(R"({"id":1,"iconResName":"ic","title":"Hi","body":"There"})"), parse(succeeded));
    // A channel named only in the request has no importance of its own: the usual priority.
    EXPECT_EQ(show(R"({"id":2,"iconResName":"ic","channelId":"fresh","channelName":"Fresh","payload":"p2",
                       "actions":[{"id":"open","title":"Open"}]})"),
              parse(succeeded));
    // Importance 5 would show as high. The next notification names news, so a high priority there
    // would mean that the default channel's importance was used by mistake.
    init(R"({"defaultIcon":"ic","channel":{"id":"alerts","name":"Alerts","importance":5}})");
    EXPECT_EQ(service.defaultChannel()->id, "alerts");
    // Back on an earlier channel: its own importance, not the default channel's.
    EXPECT_EQ(show(R"({"id":3,"iconResName":"ic","channelId":"news","channelName":"News"})"),
              parse(succeeded));
    using P = NotificationPriority;
    // Title and body stay unset when the request leaves them out, while a missing payload becomes
    // an empty text. The priorities come from news at low, from fresh with no known importance at
    // normal, and from news again at low.
    const std::vector<Notification> expected = {
        {1, "Hi", "There", "", P::low, {}},
        {2, std::nullopt, std::nullopt, "p2", P::normal, {{"open", "Open"}}},
        {3, std::nullopt, std::nullopt, "", P::low, {}},
    };
    EXPECT_EQ(notifier.shown, expected);
    // A refusal by the desktop while showing must reach the page as the answer's error text.
    notifier.refuse = NotificationError{NotificationError::Kind::refused, "server said no"};
    EXPECT_EQ(show(R"({"id":4,"iconResName":"ic"})"), parse(R"({"success":false,"error":"server said no"})"));
}

TEST_F(LocalNotifications, EachResponseReachesThePageOfTheLatestInitialisationOnce) {
    init(R"({"defaultIcon":"ic","channel":{"id":"c","name":"C"}})");
    notifier.respond({7, std::nullopt, std::nullopt, "lesson-3"});
    notifier.respond({8, "snooze", std::nullopt, ""});
    const std::vector<Json> expected = {
        parse(R"({"action":"LOCAL_NOTIFICATION_TAPPED","payload":{"id":7,"actionId":null,"input":null,
                  "payload":"lesson-3","notificationResponseType":"selectedNotification"}})"),
        parse(R"({"action":"LOCAL_NOTIFICATION_TAPPED","payload":{"id":8,"actionId":"snooze","input":null,
                  "payload":"","notificationResponseType":"selectedNotificationAction"}})"),
    };
    EXPECT_EQ(events, expected);
    // Key order is the page's contract.
    EXPECT_EQ(
        events[0]["payload"].dump(),
        R"({"id":7,"actionId":null,"input":null,"payload":"lesson-3","notificationResponseType":"selectedNotification"})");

    // Another page initialises: responses go there, not to both.
    std::vector<Json> second;
    BridgeDispatcher other(context.get_executor(), actions, shell,
                           [&](const Json& e) { second.push_back(e); });
    std::optional<CallResult> answer;
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            Json arguments =
                parse(R"([{"action":"INIT_LOCAL_NOTIFICATIONS","payload":{"defaultIcon":"i"}}])");
            answer = co_await other.handle(std::move(arguments));
        },
        boost::asio::detached);
    context.run();
    context.restart();
    ASSERT_TRUE(answer && *answer);
    events.clear();
    notifier.respond({9, std::nullopt, std::nullopt, "x"});
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["payload"]["id"], 9);

    // The page that set the handler up is gone: the response is dropped, nothing else happens.
    init(R"({"defaultIcon":"ic"})");
    dispatcher.reset();
    notifier.respond({10, std::nullopt, std::nullopt, "late"});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(second.size(), 1u);
}

// The library's side of the host's notification channels.
struct HostSide : ::testing::Test {
    boost::asio::io_context context;
    // Both endpoints run their work at once on the calling thread instead of posting it to a loop,
    // so a message has been handled by the time the call returns.
    ChannelEndpoint host{[](std::function<void()> fn) { fn(); }};
    ChannelEndpoint library{[](std::function<void()> fn) { fn(); }};
    HostChannels channels{host, context.get_executor()};
    HostNotifier notifier{channels};
    std::vector<Json> calls;

    // Runs one coroutine to its end and returns its value. The optional holds the result because T
    // need not be default constructible, and it is filled by the time run() returns, since run()
    // goes on until no work is left.
    template <class T>
    T run(boost::asio::awaitable<T> work) {
        std::optional<T> result;
        boost::asio::co_spawn(
            context, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(work)); },
            boost::asio::detached);
        context.run();
        context.restart();
        return std::move(*result);
    }
    // Plays the host reporting a user's response. The answer is a local filled by the reply
    // callback, so this works only while the reply comes before invoke returns, as it does with
    // the inline executors.
    MethodResult respond(const Json& args) {
        MethodResult answer;
        library.invoke(
            std::string(notificationResponsesChannel), "response", args,
            [](std::function<void()> fn) { fn(); }, [&](MethodResult r) { answer = std::move(r); });
        return answer;
    }
};

TEST_F(HostSide, AHostWithoutTheChannelSaysSoAndOneWithItGetsTheNotification) {
    // No handler is set on the host yet, so initialising fails as unavailable, while available()
    // below answers a plain false and not an error.
    const auto missing = run(notifier.initialise([](const NotificationResponse&) {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (NotificationError{NotificationError::Kind::unavailable,
                                                  std::string(notificationsUnavailable)}));
    EXPECT_FALSE(run(notifier.available()));

    // A scripted host: it records each call, says yes to available, refuses a notification titled
    // refuse and accepts the rest with null. The null default in value() lets calls without a
    // title through.
    host.setHandler(std::string(localNotificationsChannel),
                    [this](const std::string& method, const Json& args, Reply reply) {
                        calls.push_back(Json{{"method", method}, {"args", args}});
                        if (method == "available") return reply(MethodResult::ok(true));
                        if (args.value("title", Json()) == "refuse")
                            return reply(MethodResult::failure("No session bus"));
                        reply(MethodResult::ok(nullptr));
                    });
    std::vector<NotificationResponse> heard;
    // Connects the notifier to the endpoint that respond() calls; the responses further down
    // arrive through it.
    notifier.attach(library);
    EXPECT_TRUE(run(notifier.initialise([&](const NotificationResponse& r) { heard.push_back(r); })));
    EXPECT_TRUE(
        run(notifier.show({5, "Hello", std::nullopt, "p", NotificationPriority::high, {{"open", "Open"}}})));
    // Only the title differs in kind from the notification before; it makes the host fail, and the
    // host's own text must come back as the error.
    const auto refused = run(notifier.show({6, "refuse", std::nullopt, "", NotificationPriority::low, {}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "No session bus");
    EXPECT_TRUE(run(notifier.available()));
    // Index 1 because initialising made the first call. An unset body is sent as null, the
    // priority as a word, and a button's title under the key label.
    EXPECT_EQ(calls[1], parse(R"({"method":"show","args":{"id":5,"title":"Hello","body":null,"payload":"p",
                                  "priority":"high","buttons":[{"id":"open","label":"Open"}]}})"));
    // value() throws on an error, so this also requires success: the call worked, but there is no
    // yes or no to report.
    EXPECT_EQ(run(notifier.requestPermission()).value(), std::optional<bool>())
        << "the desktop asks no permission";

    // Responses: an empty action id is a click on the body; malformed ones are refused.
    EXPECT_EQ(respond(parse(R"({"id":5,"actionId":"","payload":"p"})")).kind, MethodResult::Kind::success);
    EXPECT_EQ(respond(parse(R"({"id":5,"actionId":"open","payload":"p"})")).kind,
              MethodResult::Kind::success);
    // An id that is missing, a text or a fraction, a payload that is a number, and arguments that
    // are a list: each must be answered with an error.
    for (const char* bad :
         {R"({"actionId":"open"})", R"({"id":"5"})", R"({"id":5,"payload":3})", R"([5])", R"({"id":1.5})"})
        EXPECT_EQ(respond(parse(bad)).kind, MethodResult::Kind::error) << bad;
    // Exactly two entries: the five malformed responses must not reach the handler. The empty
    // action id has become an unset one, and input stays unset because the host sent none.
    const std::vector<NotificationResponse> expected = {{5, std::nullopt, std::nullopt, "p"},
                                                        {5, "open", std::nullopt, "p"}};
    EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace velquin
