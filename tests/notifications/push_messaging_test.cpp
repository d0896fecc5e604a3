#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "notifications/fake_notifier.hpp"
#include "notifications/local_notification_service.hpp"
#include "notifications/push_messaging_service.hpp"
#include "notifications/unavailable_messaging_client.hpp"
#include "support/bridge_fixture.hpp"

namespace velquin {
namespace {

using test::parse;

// A messaging client that answers as the test scripts it and records what it was asked.
struct ScriptedClient : MessagingClient {
    // Kept in the order the apps came to exist: the front one answers defaultApp(), and an empty
    // list makes that call fail with no-app.
    std::vector<MessagingApp> initialised;
    std::optional<MessagingError> refuse;  // the answer of every operation while set
    // Separate from refuse, because initializeApp() looks only at this one. The code duplicate-app
    // also makes another request's app appear.
    std::optional<MessagingError> initRefusal;
    // Recorded before the refusal check, so refused attempts count too.
    std::vector<MessagingOptions> initCalls;
    std::vector<PermissionRequest> permissionCalls;
    AuthorizationStatus status = AuthorizationStatus::authorized;
    // Unset is an answer and not an error: the bridge reports it as a null token.
    std::optional<std::string> currentToken;
    std::vector<std::string> topicCalls;  // "+topic" or "-topic"
    std::optional<RemoteMessage> launchedBy;
    // Handlers are appended, not replaced, so every page that listens has its own entry and one
    // arrival reaches all of them.
    std::vector<MessageHandler> foreground, opened;

    // Wraps a scripted value as an operation's answer, with refuse taking precedence. The value is
    // a by-value parameter, so the coroutine frame owns a copy and a later change to the field
    // does not alter an answer already asked for.
    template <class T>
    Outcome<T> refusedOr(T value) {
        if (refuse) co_return std::unexpected(*refuse);
        co_return value;
    }

    // The options are a reference read inside the coroutine, so the caller has to keep them alive
    // until the outcome has been awaited.
    Outcome<MessagingApp> initializeApp(const MessagingOptions& options) override {
        initCalls.push_back(options);
        if (initRefusal) {
            // The refusal of a request that lost the race: the winner's app is there now.
            if (initRefusal->code == "duplicate-app") initialised.push_back({"[DEFAULT]", "winner"});
            co_return std::unexpected(*initRefusal);
        }
        // The projectId is stored with the app, so a log line shows which call created it, even
        // when a later call passes other options.
        initialised.push_back({"[DEFAULT]", options.valueOf("projectId")});
        co_return initialised.back();
    }
    std::vector<MessagingApp> apps() override { return initialised; }
    // Needs no awaiting, unlike the operations. After a lost race it returns the app that
    // initializeApp() added just before refusing.
    std::expected<MessagingApp, MessagingError> defaultApp() override {
        if (initialised.empty())
            return std::unexpected(MessagingError{"no-app", "No Firebase App '[DEFAULT]'"});
        return initialised.front();
    }
    // A plain function and not a coroutine: the request is recorded at the call itself, and only
    // the answer is left to refusedOr().
    Outcome<AuthorizationStatus> requestPermission(const PermissionRequest& request) override {
        permissionCalls.push_back(request);
        return refusedOr(status);
    }
    Outcome<std::optional<std::string>> token() override { return refusedOr(currentToken); }
    // The topic is recorded before refuse is consulted, so a refused subscription still shows that
    // the client was asked.
    Outcome<void> subscribeToTopic(const std::string& topic) override {
        topicCalls.push_back("+" + topic);
        if (refuse) co_return std::unexpected(*refuse);
        // Success carries no value here, so an expected<void> that holds no error is returned
        // explicitly.
        co_return std::expected<void, MessagingError>();
    }
    Outcome<void> unsubscribeFromTopic(const std::string& topic) override {
        topicCalls.push_back("-" + topic);
        if (refuse) co_return std::unexpected(*refuse);
        co_return std::expected<void, MessagingError>();
    }
    Outcome<std::optional<RemoteMessage>> initialMessage() override { return refusedOr(launchedBy); }
    void onForegroundMessage(MessageHandler handler) override { foreground.push_back(std::move(handler)); }
    void onMessageOpenedApp(MessageHandler handler) override { opened.push_back(std::move(handler)); }

    // Calls the handlers directly and in the order they were registered, so a test can look at the
    // events right afterwards. A handler must not register another one meanwhile, since growing
    // the vector would invalidate the running loop.
    void arrive(const RemoteMessage& message, bool openedFromNotification = false) {
        for (auto& handler : openedFromNotification ? opened : foreground) handler(message);
    }
};

struct PushMessaging : test::BridgeFixture {
    test::FakeNotifier notifier;
    LocalNotificationService local{notifier};
    ScriptedClient client;
    PushMessagingService push{client, local};

    void SetUp() override {
        BridgeFixture::SetUp();
        services.push = &push;
        registerActions(actions, services, std::array{ActionGroup::push});
        makeDispatcher();
    }
    Json act(const char* action, const char* payload = "null") {
        return ok(Json{{"action", action}, {"payload", parse(payload)}});
    }
    std::unique_ptr<BridgeDispatcher> makeOther(std::vector<Json>& sink) {
        return std::make_unique<BridgeDispatcher>(context.get_executor(), actions, shell,
                                                  [&sink](const Json& e) { sink.push_back(e); });
    }
};

RemoteMessage sampleMessage() {
    RemoteMessage message;
    message.messageId = "m-1";
    message.from = "/topics/news";
    // The keys are not in alphabetical order, so a container that sorted them would change the
    // dumped text compared below.
    message.data = {{"lesson", "3"}, {"a", "first-key-order"}};
    // Has 987 microseconds beyond the whole millisecond: the map must give 1700000000123, where
    // rounding to the nearest would give 1700000000124.
    message.sentTime =
        std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'987));
    return message;
}

TEST_F(PushMessaging, InitialisationChecksTheRequiredKeysAndReusesTheApp) {
    const char* full =
        R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":"p1","storageBucket":"b"})";
    // Three of the four required keys, and then no payload at all, get the same answer. Both are
    // stopped before the client is asked, and neither is logged.
    EXPECT_EQ(
        act("INIT_FIREBASE_APP", R"({"apiKey":"k","appId":"a","messagingSenderId":"s"})"),
        parse(
            R"({"success":false,"error":"Payload must include apiKey, appId, messagingSenderId, projectId"})"));
    EXPECT_EQ(
        act("INIT_FIREBASE_APP"),
        parse(
            R"({"success":false,"error":"Payload must include apiKey, appId, messagingSenderId, projectId"})"));
    EXPECT_TRUE(client.initCalls.empty());
    EXPECT_TRUE(takeLogLines().empty());
    // A key that is present with the wrong type is another kind of failure: the answer names the
    // action, the key and both types.
    EXPECT_EQ(
        act("INIT_FIREBASE_APP", R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":7})"),
        parse(
            R"({"success":false,"error":"INIT_FIREBASE_APP: \"projectId\" must be a text, not a number"})"));
    // Drops what the type error may have logged, so the next comparison holds the client's refusal
    // alone.
    takeLogLines();

    // An empty required value is the client's to judge.
    client.initRefusal = MessagingError{"invalid-argument", "projectId must not be empty"};
    EXPECT_EQ(
        act("INIT_FIREBASE_APP", R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":""})"),
        parse(R"({"success":false,"error":"projectId must not be empty"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Bridge [ERR] INIT_FIREBASE_APP: projectId must not be empty"});
    // This is the first call the client has seen: none of the payloads rejected above got that
    // far.
    ASSERT_EQ(client.initCalls.size(), 1u);

    client.initRefusal.reset();
    EXPECT_EQ(act("INIT_FIREBASE_APP", full), parse(R"({"success":true,"name":"[DEFAULT]"})"));
    // The optional storageBucket travels along with the required four, and the pairs are compared
    // in order.
    EXPECT_EQ(client.initCalls.back().values,
              (std::vector<std::pair<std::string, std::string>>{{"apiKey", "k"},
                                                                {"appId", "a"},
                                                                {"messagingSenderId", "s"},
                                                                {"projectId", "p1"},
                                                                {"storageBucket", "b"}}));
    EXPECT_EQ(takeLogLines(), std::vector<std::string>{
                                  "PushNotif [INF] Firebase initialized (name=[DEFAULT], projectId=p1)"});
    // Other options do not make a second app. The first one is answered again, and the log still
    // says p1 although this call asked for other.
    EXPECT_EQ(
        act("INIT_FIREBASE_APP", R"({"apiKey":"x","appId":"y","messagingSenderId":"z","projectId":"other"})"),
        parse(R"({"success":true,"name":"[DEFAULT]"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{
                  "PushNotif [INF] Firebase already initialized — reusing default app (name=[DEFAULT], "
                  "projectId=p1)"});
    // The two calls are the refused one with the empty projectId and the one that succeeded.
    EXPECT_EQ(client.initCalls.size(), 2u) << "an existing app is reused without asking the client";
}

// No app exists at first, so the client is asked; its refusal adds the winner's app before
// failing, as if another request had finished in between. The service must then look up the
// default app again and answer success, with an information line instead of an error.
TEST_F(PushMessaging, ALostInitialisationRaceReusesTheWinnersApp) {
    client.initRefusal = MessagingError{"duplicate-app", "A Firebase App named \"[DEFAULT]\" already exists"};
    EXPECT_EQ(
        act("INIT_FIREBASE_APP", R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":"p"})"),
        parse(R"({"success":true,"name":"[DEFAULT]"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{
                  "PushNotif [INF] Firebase duplicate-app — reusing default (name=[DEFAULT])"});
}

TEST_F(PushMessaging, PermissionAsksAlertBadgeAndSoundAsGiven) {
    struct Case {
        const char* payload;
        PermissionRequest asked;
        AuthorizationStatus status;
        const char* answer;
    };
    using S = AuthorizationStatus;
    const Case cases[] = {
        {"null", {}, S::authorized, R"({"success":true,"authorizationStatus":"authorized"})"},
        {"{}", {}, S::denied, R"({"success":true,"authorizationStatus":"denied"})"},
        {R"({"alert":false,"sound":false})",
         {.alert = false, .sound = false},
         S::notDetermined,
         R"({"success":true,"authorizationStatus":"notDetermined"})"},
        {R"({"badge":false})",
         {.badge = false},
         S::provisional,
         R"({"success":true,"authorizationStatus":"provisional"})"},
    };
    for (const Case& c : cases) {
        client.permissionCalls.clear();
        client.status = c.status;
        EXPECT_EQ(act("REQUEST_NOTIFICATION_PERMISSION", c.payload), parse(c.answer)) << c.payload;
        ASSERT_EQ(client.permissionCalls.size(), 1u);
        EXPECT_EQ(client.permissionCalls[0], c.asked) << c.payload;
        const auto flag = [](bool on) { return on ? "true" : "false"; };
        EXPECT_EQ(takeLogLines(),
                  (std::vector<std::string>{
                      "PushNotif [INF] Android POST_NOTIFICATIONS request → granted=null",
                      std::string("PushNotif [DBG] Permission asked for alert=") + flag(c.asked.alert) +
                          ", badge=" + flag(c.asked.badge) + ", sound=" + flag(c.asked.sound),
                      "PushNotif [INF] FirebaseMessaging permission → status=" +
                          std::string(authorizationName(c.status))}))
            << c.payload;
    }
    // The platform's own permission failing is only a warning.
    notifier.refuse = NotificationError{NotificationError::Kind::refused, "portal said no"};
    EXPECT_EQ(act("REQUEST_NOTIFICATION_PERMISSION"),
              parse(R"({"success":true,"authorizationStatus":"provisional"})"));
    EXPECT_EQ(takeLogLines().front(),
              "PushNotif [WRN] requestNotificationsPermission() failed: portal said no");
    notifier.refuse.reset();
    notifier.permission = true;
    act("REQUEST_NOTIFICATION_PERMISSION");
    EXPECT_EQ(takeLogLines().front(), "PushNotif [INF] Android POST_NOTIFICATIONS request → granted=true");
    EXPECT_EQ(
        act("REQUEST_NOTIFICATION_PERMISSION", R"({"alert":"yes"})"),
        parse(
            R"({"success":false,"error":"REQUEST_NOTIFICATION_PERMISSION: \"alert\" must be a boolean, not a text"})"));
}

TEST_F(PushMessaging, TopicsAreTrimmedAndMustNotBeEmpty) {
    struct Case {
        const char* action;
        const char* payload;
        const char* answer;
        const char* asked;  // nullptr: the client was not asked
    };
    // Trimming covers more than ASCII: the no-break space U+00A0 and the ideographic space U+3000
    // are removed at the ends, while the space inside "new s" stays. The answer carries the
    // trimmed topic, the same text the client gets. A topic of spaces alone, an absent key and a
    // null payload all count as missing.
    const Case cases[] = {
        {"SUBSCRIBE_TO_TOPIC", R"({"topic":"  news  "})", R"({"success":true,"topic":"news"})", "+news"},
        {"UNSUBSCRIBE_FROM_TOPIC", R"({"topic":"\tnews\n"})", R"({"success":true,"topic":"news"})", "-news"},
        {"SUBSCRIBE_TO_TOPIC", R"({"topic":"\u00a0new s\u3000"})", R"({"success":true,"topic":"new s"})",
         "+new s"},
        {"SUBSCRIBE_TO_TOPIC", R"({"topic":"   "})",
         R"({"success":false,"error":"Missing \"topic\" in payload"})", nullptr},
        {"UNSUBSCRIBE_FROM_TOPIC", R"({})", R"({"success":false,"error":"Missing \"topic\" in payload"})",
         nullptr},
        {"SUBSCRIBE_TO_TOPIC", "null", R"({"success":false,"error":"Missing \"topic\" in payload"})",
         nullptr},
    };
    for (const Case& c : cases) {
        client.topicCalls.clear();
        EXPECT_EQ(act(c.action, c.payload), parse(c.answer)) << c.payload;
        // For a nullptr case the list must be empty, which shows that the topic was checked before
        // the client was asked.
        EXPECT_EQ(client.topicCalls, c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{})
            << c.payload;
        EXPECT_TRUE(takeLogLines().empty()) << c.payload;
    }
    // A refusal by the client is both answered and logged with its own text, whereas the missing
    // topics above left no log line.
    client.refuse = MessagingError{"no-app", "No Firebase App '[DEFAULT]'"};
    EXPECT_EQ(act("SUBSCRIBE_TO_TOPIC", R"({"topic":"news"})"),
              parse(R"({"success":false,"error":"No Firebase App '[DEFAULT]'"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Bridge [ERR] SUBSCRIBE_TO_TOPIC: No Firebase App '[DEFAULT]'"});
}

TEST_F(PushMessaging, TokenAndInitialMessage) {
    // Having no token, like having no launching message further down, is a success that carries
    // null; failure is kept for a refusal by the client.
    EXPECT_EQ(act("GET_FCM_TOKEN"), parse(R"({"success":true,"token":null})"));
    client.currentToken = "tok-1";
    EXPECT_EQ(act("GET_FCM_TOKEN"), parse(R"({"success":true,"token":"tok-1"})"));
    EXPECT_EQ(act("GET_INITIAL_FCM_MESSAGE"), parse(R"({"success":true,"message":null})"));
    client.launchedBy = sampleMessage();
    // Fields the message does not have are written as null and not left out, so a page finds the
    // same keys in every message.
    EXPECT_EQ(act("GET_INITIAL_FCM_MESSAGE"),
              parse(R"({"success":true,"message":{"messageId":"m-1","from":"/topics/news","category":null,
                       "collapseKey":null,"data":{"lesson":"3","a":"first-key-order"},"notification":null,
                       "sentTime":1700000000123,"ttl":null}})"));
    takeLogLines();
    client.refuse = MessagingError{"apns-token-not-set", "APNS token has not been set yet"};
    EXPECT_EQ(act("GET_FCM_TOKEN"), parse(R"({"success":false,"error":"APNS token has not been set yet"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Bridge [ERR] GET_FCM_TOKEN: APNS token has not been set yet"});
}

TEST_F(PushMessaging, TheMessageMapKeepsItsKeyOrderAndWholeMilliseconds) {
    struct Case {
        std::int64_t sentMicroseconds;
        std::int64_t sentTime;
    };
    // Times are rounded down, also before the epoch: -1500 microseconds are -1.5 milliseconds and
    // give -2, where cutting off toward zero would give -1.
    for (const Case c : {Case{1'700'000'000'123'987, 1'700'000'000'123}, Case{5'000, 5}, Case{-1'500, -2}}) {
        RemoteMessage message = sampleMessage();
        message.sentTime =
            std::chrono::system_clock::time_point(std::chrono::microseconds(c.sentMicroseconds));
        EXPECT_EQ(messageMap(message)["sentTime"], c.sentTime) << c.sentMicroseconds;
    }
    RemoteMessage message = sampleMessage();
    message.category = "promo";
    message.collapseKey = "c";
    message.ttl = 3600;
    message.notification = RemoteMessage::NotificationPart{"Title", std::nullopt, std::nullopt};
    // Comparing the dumped text pins the order of the keys as well as their values, at the top
    // level and inside data.
    EXPECT_EQ(
        messageMap(message).dump(),
        R"({"messageId":"m-1","from":"/topics/news","category":"promo","collapseKey":"c","data":{"lesson":"3","a":"first-key-order"},)"
        R"("notification":{"title":"Title","body":null,"android":null},"sentTime":1700000000123,"ttl":3600})");
    message.notification->android = RemoteMessage::AndroidDetails{"news", "https://img"};
    message.sentTime.reset();
    message.data.clear();
    EXPECT_EQ(messageMap(message)["notification"]["android"],
              parse(R"({"channelId":"news","imageUrl":"https://img"})"));
    // An unset time becomes null, but empty data stays an empty object, so a page can look up keys
    // in it without a null check.
    EXPECT_EQ(messageMap(message)["sentTime"], nullptr);
    EXPECT_EQ(messageMap(message)["data"], Json::object());
}

TEST_F(PushMessaging, ListenersStartOncePerDispatcherAndEachMessageArrivesOnce) {
    EXPECT_EQ(act("START_FCM_LISTENERS"), parse(R"({"success":true})"));
    // The repeat succeeds but must not subscribe again: with doubled handlers the two arrivals
    // below would give four events instead of two.
    EXPECT_EQ(act("START_FCM_LISTENERS"), parse(R"({"success":true,"alreadyStarted":true})"));
    client.arrive(sampleMessage());
    client.arrive(sampleMessage(), true);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["action"], "FCM_FOREGROUND_MESSAGE");
    EXPECT_EQ(events[1]["action"], "FCM_MESSAGE_OPENED_APP");
    EXPECT_EQ(events[0]["payload"], messageMap(sampleMessage()));

    // A second page has a flag of its own; the first page's subscriptions stay.
    std::vector<Json> second;
    auto other = makeOther(second);
    std::optional<CallResult> answer;
    // The coroutine works on locals by reference. That holds because context.run() below finishes
    // it before they go out of scope.
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            Json arguments = parse(R"([{"action":"START_FCM_LISTENERS"}])");
            answer = co_await other->handle(std::move(arguments));
        },
        boost::asio::detached);
    context.run();
    // An io_context that ran out of work counts as stopped and has to be restarted before it can
    // run anything else.
    context.restart();
    // There is no alreadyStarted here, although the first page has started its listeners on the
    // same service.
    EXPECT_EQ(answer->value(), parse(R"({"success":true})"));
    events.clear();
    client.arrive(sampleMessage());
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(second.size(), 1u);

    // A page gone before a message arrives: nothing is sent there, the other page still hears.
    dispatcher.reset();
    // The client never drops handlers, so those of the page that is gone are still called here and
    // have to notice that their dispatcher no longer exists.
    client.arrive(sampleMessage(), true);
    EXPECT_EQ(events.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1]["action"], "FCM_MESSAGE_OPENED_APP");
}

// The client this build ships: every operation that needs the service fails with one text.
struct ShippedClient : test::BridgeFixture {
    test::FakeNotifier notifier;
    LocalNotificationService local{notifier};
    // Availability is asked through local whenever the callback runs and is not fixed at
    // construction, so changing the notifier later can change the permission answer.
    UnavailableMessagingClient shipped{[this] { return local.available(); }};
    PushMessagingService push{shipped, local};

    void SetUp() override {
        BridgeFixture::SetUp();
        services.push = &push;
        registerActions(actions, services, std::array{ActionGroup::push});
        makeDispatcher();
    }
};

TEST_F(ShippedClient, AnswersWhatNeedsNoServiceAndRefusesTheRest) {
    const std::string unavailable =
        R"({"success":false,"error":"Push messaging is not available on this platform"})";
    struct Case {
        const char* action;
        const char* payload;
        std::string answer;
    };
    // The payload is checked before the client is asked, so a blank topic is reported as missing
    // and not as unavailable. Reading the initial message and starting the listeners succeed even
    // here: there is simply nothing to deliver.
    const Case cases[] = {
        {"INIT_FIREBASE_APP", R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":"p"})",
         unavailable},
        {"GET_FCM_TOKEN", "null", unavailable},
        {"SUBSCRIBE_TO_TOPIC", R"({"topic":"news"})", unavailable},
        {"UNSUBSCRIBE_FROM_TOPIC", R"({"topic":"news"})", unavailable},
        {"SUBSCRIBE_TO_TOPIC", R"({"topic":" "})",
         R"({"success":false,"error":"Missing \"topic\" in payload"})"},
        {"GET_INITIAL_FCM_MESSAGE", "null", R"({"success":true,"message":null})"},
        {"START_FCM_LISTENERS", "null", R"({"success":true})"},
        {"REQUEST_NOTIFICATION_PERMISSION", "null", R"({"success":true,"authorizationStatus":"authorized"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ok(Json{{"action", c.action}, {"payload", parse(c.payload)}}), parse(c.answer)) << c.action;
    notifier.reachesUser = false;
    // The payload key is left out entirely this time, which is accepted just like null. Without a
    // way to reach the user the status turns to denied, yet the action itself still succeeds.
    EXPECT_EQ(ok(parse(R"({"action":"REQUEST_NOTIFICATION_PERMISSION"})")),
              parse(R"({"success":true,"authorizationStatus":"denied"})"));
}

}  // namespace
}  // namespace velquin
