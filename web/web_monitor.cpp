/*
 * Shows the running calls of a directory in browsers, with one libwebsockets loop serving the
 * pages, their WebSockets, the calls' monitor sockets and the directory's inotify descriptor.
 * ScanDirectory connects to each call and hands its descriptor to the loop; frames that arrive
 * update the WebCall, which marks what its viewers are due and asks for a writable turn.
 * WriteToViewer then builds each message from the state of that moment. Keys travel the other way,
 * from the one viewer that holds them. All of this shares the global Server on a single thread,
 * without locks.
 */
#include "web/web_monitor.h"

#include <libwebsockets.h>
#include <limits.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "console/keyboard.h"
#include "console/local_console.h"
#include "console/sysop_terminal.h"
#include "moderation/activity_log.h"
#include "monitor/monitor_client.h"
#include "monitor/monitor_protocol.h"
#include "web/web_access.h"

namespace varnix {

namespace {

constexpr int DoneExit = 0;
constexpr int FailureExit = 2;

/// Browser connections served at once (pages, their files, their sockets).
constexpr unsigned ConnectionLimit = 128;
/// WebSockets open at once; one more is refused.
constexpr size_t ViewerLimit = 64;
/// The longest message a page sends (a paste of keys); the rest is dropped.
constexpr size_t MessageLimit = 4096;
/// How soon a socket that took no connection is tried again, and how often:
/// a call binds its socket's name before it listens on it, so a new socket
/// may refuse at first; one that still refuses was left by a call that
/// ended, and is left alone until the directory changes again.
constexpr lws_usec_t RetryUs = 100 * LWS_US_PER_MS;
// Counts connects, the first included: with 20 tries 100 ms apart, a socket that keeps refusing is
// given up after about 1.9 seconds, a busy one with 50 tries after about 4.9.
constexpr int RefusedTries = 20;
constexpr int BusyTries = 50;

const char* const ExtraHeaders =
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'\r\n";

struct Viewer;

/// One running call of the directory, as its monitor connection shows it.
struct WebCall {
    std::string Node;  ///< the socket's name without ".sock"
    std::string Path;
    MonitorConnection Connection;
    // Set to null by CallEnded. Its opaque user data is a bare pointer to this WebCall, which
    // CallOf checks against Server.Calls before use.
    lws* Raw = nullptr;  ///< the connection, adopted into the server's loop
    TextScreen Screen;
    // Changes apply to an earlier image, so they are ignored while this is false; it drops back to
    // false when an image or a change cannot be applied.
    bool HaveImage = false;
    CallReport Report;
    // The call's own words when it turned the monitor away, in CP437; empty otherwise. They
    // replace the state in the list and go out as the reason in the closing message.
    std::string Refusal;
    // Set once, by CallEnded, when the loop has closed the descriptor. Connection.Ended is the
    // earlier sign that makes the callback ask for that close.
    bool Ended = false;
    // Bare pointers, not owned: CloseViewer takes a viewer out before deleting it.
    std::set<Viewer*> Viewers;
    // Null when nobody holds the keys, otherwise one of Viewers. CloseViewer and CallEnded clear
    // it, so it does not outlive the viewer it points to.
    Viewer* KeyHolder = nullptr;
};

enum class ViewerKind { List, Call };

/// One WebSocket of a page.
struct Viewer {
    lws* Wsi = nullptr;
    ViewerKind Kind = ViewerKind::List;
    std::string Address;
    // Null for a viewer of the list. For a viewer of a call it keeps the WebCall alive after
    // CallEnded has removed it from Server.Calls, so the last screen and the ending can still be
    // sent.
    std::shared_ptr<WebCall> Call;
    // Kept per viewer, because pages open at different times and take their turns to write
    // separately, so each needs its own base for the next screen update.
    TerminalPicture Picture;
    // The due flags start out true so that a new page gets the whole state without waiting for a
    // change.
    bool ListDue = true;
    bool ReportDue = true;
    bool KeysDue = true;
    bool EndedSent = false;
    std::string Message;  ///< a message from the page, while its fragments come
    bool MessageTooLong = false;
};

/// What the per-session data of a connection holds.
struct SessionSlot {
    // Owns the viewer from OpenViewer to CloseViewer and is null outside that span; the library
    // hands the slot over zeroed.
    Viewer* Owner;
};

struct WebServer {
    std::string Directory;
    std::string Token;
    lws_context* Context = nullptr;
    lws_vhost* Vhost = nullptr;
    int Inotify = -1;
    // Keyed by node name, with attached calls only. An entry goes when its connection closes,
    // which lets a later scan attach to the same name again.
    std::map<std::string, std::shared_ptr<WebCall>> Calls;
    std::set<Viewer*> Viewers;
    lws_sorted_usec_list_t Retry{};
    bool RetryScheduled = false;
    std::map<std::string, int> Tries;  ///< socket path -> connects that failed
};

WebServer Server;

/// The marker of the directory's inotify descriptor among adopted ones.
char InotifyMarker;

// Returns an empty string for a header that is absent, longer than 4096 bytes or not copied. The
// library's length leaves out the closing NUL, so a header of 9 characters needs a buffer of 10,
// cut back to 9 afterwards.
std::string Header(lws* wsi, lws_token_indexes token) {
    int length = lws_hdr_total_length(wsi, token);
    if (length <= 0 || length > 4096) return std::string();
    std::string text(size_t(length) + 1, '\0');
    if (lws_hdr_copy(wsi, &text[0], length + 1, token) < 0) return std::string();
    text.resize(size_t(length));
    return text;
}

std::string PeerAddress(lws* wsi) {
    char name[128] = {};
    if (lws_get_peer_simple(wsi, name, sizeof name) == nullptr) return "an unknown address";
    return name;
}

// Writing is left to the library's writable callback, which leads to WriteToViewer. Several
// requests before that turn merge into one, so callers may wake a viewer freely.
void Wake(Viewer* viewer) { lws_callback_on_writable(viewer->Wsi); }

// Only marks the list as due. The JSON is built when the page can take it, so a burst of changes
// costs a slow page one message with the newest state.
void ListChanged() {
    for (Viewer* viewer : Server.Viewers) {
        if (viewer->Kind != ViewerKind::List) continue;
        viewer->ListDue = true;
        Wake(viewer);
    }
}

std::string ListJson() {
    std::string out = "{\"t\":\"list\",\"calls\":[";
    bool first = true;
    for (const auto& entry : Server.Calls) {
        const WebCall& call = *entry.second;
        if (!first) out += ",";
        first = false;
        out += "{\"node\":" + JsonString(call.Node) + ",\"name\":" + JsonString(Cp437ToUtf8(call.Report.Name)) +
               ",\"left\":" + std::to_string(call.Report.SecondsLeft) +
               ",\"idle\":" + std::to_string(call.Report.IdleSeconds) +
               ",\"state\":" + JsonString(Cp437ToUtf8(call.Refusal.empty() ? call.Report.State : "refused the monitor")) +
               ",\"viewers\":" + std::to_string(call.Viewers.size()) +
               ",\"keys\":" + (call.KeyHolder != nullptr ? "true" : "false") + "}";
    }
    return out + "]}";
}

std::string ReportJson(const WebCall& call) {
    return "{\"t\":\"report\",\"node\":" + JsonString(call.Node) +
           ",\"name\":" + JsonString(Cp437ToUtf8(call.Report.Name)) +
           ",\"left\":" + std::to_string(call.Report.SecondsLeft) +
           ",\"idle\":" + std::to_string(call.Report.IdleSeconds) +
           ",\"state\":" + JsonString(Cp437ToUtf8(call.Report.State)) +
           ",\"viewers\":" + std::to_string(call.Viewers.size()) + "}";
}

// Built per viewer, since "you" and "other" depend on who asks. The viewer must belong to a call,
// as viewer.Call is dereferenced unchecked.
std::string KeysJson(const Viewer& viewer) {
    const WebCall& call = *viewer.Call;
    const char* holder = call.KeyHolder == nullptr ? "none" : call.KeyHolder == &viewer ? "you" : "other";
    return std::string("{\"t\":\"keys\",\"holder\":\"") + holder + "\"}";
}

/// Every viewer of the call is due its report (the count of viewers is in it).
void ReportChanged(WebCall& call) {
    // The list shows the same report and viewer count, so its pages are marked due as well.
    for (Viewer* viewer : call.Viewers) {
        viewer->ReportDue = true;
        Wake(viewer);
    }
    ListChanged();
}

void KeysChanged(WebCall& call) {
    for (Viewer* viewer : call.Viewers) {
        viewer->KeysDue = true;
        Wake(viewer);
    }
    ListChanged();
}

// The caller must pass a shared_ptr of its own, not the entry in Server.Calls: erasing that entry
// below would otherwise destroy the pointer this reference names. A second call for the same
// WebCall does nothing.
void CallEnded(const std::shared_ptr<WebCall>& call) {
    if (call->Ended) return;
    call->Ended = true;
    call->Raw = nullptr;
    call->Connection.Fd = -1;  // the server's loop closes the descriptor it adopted
    call->KeyHolder = nullptr;
    auto found = Server.Calls.find(call->Node);
    // Comparing the pointer as well as the name spares another call that has since been registered
    // under the same name.
    if (found != Server.Calls.end() && found->second == call) Server.Calls.erase(found);
    // Wakes the viewers so that each can send what is still due and then its ending.
    for (Viewer* viewer : call->Viewers) Wake(viewer);
    ListChanged();
}

// ---- The calls' monitor connections ----

void ScheduleRetry();

/// Takes the frames that have come from the call.
void TakeCallFrames(WebCall& call) {
    // Works through every whole frame in the input and leaves a partial one for the next read.
    // Viewers are woken after the loop, so many change frames that arrive together lead to one
    // screen update each.
    char type = 0;
    std::string payload;
    FrameTake take;
    bool screenChanged = false, reportChanged = false;
    while ((take = TakeFrame(call.Connection.Input, type, payload)) == FrameTake::Whole) {
        if (type == ImageFrame) {
            call.HaveImage = ApplyImage(call.Screen, payload);
            screenChanged = true;
        } else if (type == ChangesFrame && call.HaveImage) {
            call.HaveImage = ApplyChanges(call.Screen, payload);
            screenChanged = true;
        } else if (type == ReportFrame) {
            CallReport report;
            // A report equal to the last one wakes nobody, so a call may repeat itself without
            // traffic to the pages.
            if (ReadReport(payload, report) && report != call.Report) {
                call.Report = report;
                reportChanged = true;
            }
        } else if (type == RefusedFrame) {
            call.Refusal = payload;
            reportChanged = true;
        }
    }
    // Only marks the connection. CallSocketCallback then returns -1, the library closes the
    // descriptor, and its close callback runs CallEnded.
    if (take == FrameTake::Bad) call.Connection.Ended = true;
    if (screenChanged)
        for (Viewer* viewer : call.Viewers) Wake(viewer);
    if (reportChanged) ReportChanged(call);
}

/// Attaches to the calls of the directory not yet attached.
void ScanDirectory() {
    // May run at any time and as often as needed, since calls already in Server.Calls are skipped.
    // It runs at the start, after each change of the directory and from the retry timer.
    std::string failure;
    std::vector<std::string> paths = MonitorSocketsIn(Server.Directory, failure);
    bool again = false;
    for (const std::string& path : paths) {
        std::string name = path.substr(path.rfind('/') + 1);
        // Drops the five characters of ".sock": "node3.sock" has 10, so the first 5 remain,
        // "node3".
        std::string node = name.substr(0, name.size() - 5);
        if (!IsCallNodeName(node) || Server.Calls.count(node) != 0) continue;
        auto call = std::make_shared<WebCall>();
        call->Node = node;
        call->Path = path;
        std::string why = OpenMonitorConnection(call->Connection, path);
        if (!why.empty()) {
            // The limit follows from the wording of the failure, so these phrases must stay in
            // step with OpenMonitorConnection. Any other failure gets 0, which the count cannot
            // stay below, and so asks for no retry.
            int limit = why.rfind("nobody listens", 0) == 0 ? RefusedTries
                        : why.find("busy") != std::string::npos ? BusyTries : 0;
            if (++Server.Tries[path] < limit) again = true;
            continue;
        }
        Server.Tries.erase(path);
        // The hello goes out before the loop adopts the descriptor; until then this function has
        // to close the connection itself on failure.
        if (!SendMonitorFrame(call->Connection, HelloFrame, std::string(1, AttachHello))) {
            CloseMonitorConnection(call->Connection);
            continue;
        }
        lws_sock_file_fd_type fd;
        fd.filefd = call->Connection.Fd;
        // From here the loop polls the descriptor and will close it. The name "varnix-call"
        // selects CallSocketCallback and must match the entry in Protocols.
        call->Raw = lws_adopt_descriptor_vhost(Server.Vhost, LWS_ADOPT_RAW_FILE_DESC, fd, "varnix-call", nullptr);
        if (call->Raw == nullptr) {
            CloseMonitorConnection(call->Connection);
            continue;
        }
        lws_set_opaque_user_data(call->Raw, call.get());
        Server.Calls[node] = call;
        ListChanged();
    }
    if (again) ScheduleRetry();
}

void RetryConnects(lws_sorted_usec_list_t*) {
    // Cleared before the scan, because the timer fires once and ScheduleRetry would otherwise take
    // it for still pending and not set it again.
    Server.RetryScheduled = false;
    ScanDirectory();
}

void ScheduleRetry() {
    if (Server.RetryScheduled) return;
    Server.RetryScheduled = true;
    lws_sul_schedule(Server.Context, 0, &Server.Retry, RetryConnects, RetryUs);
}

// Compares addresses without dereferencing raw, so a pointer to a call already gone yields null.
// The returned shared_ptr keeps the call alive while the callback works on it, even when CallEnded
// erases the map's entry.
std::shared_ptr<WebCall> CallOf(WebCall* raw) {
    for (const auto& entry : Server.Calls)
        if (entry.second.get() == raw) return entry.second;
    return nullptr;
}

// Serves two kinds of adopted descriptor, told apart by the opaque pointer: the marker's address
// for inotify, a WebCall for a call. Returning -1 makes the library close the descriptor and
// report RAW_CLOSE_FILE.
int CallSocketCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    void* opaque = lws_get_opaque_user_data(wsi);
    switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE: {
        if (opaque == &InotifyMarker) {
            char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
            // The events' contents do not matter, since the whole directory is scanned anyway, but
            // they must be read or the descriptor stays readable and the loop spins. It is
            // non-blocking, so read fails once it is empty. Reading before scanning means that a
            // later change wakes the loop again.
            while (read(Server.Inotify, events, sizeof events) > 0) {
            }
            Server.Tries.clear();  // the directory has changed: every socket is new to try
            ScanDirectory();
            return 0;
        }
        std::shared_ptr<WebCall> call = CallOf(static_cast<WebCall*>(opaque));
        if (!call) return -1;
        if (ReceiveWaiting(call->Connection.Fd, call->Connection.Input, 64 * 1024)) call->Connection.Ended = true;
        // Runs even when the connection has just ended, so that a refusal or a last screen
        // received with the end still reaches the viewers.
        TakeCallFrames(*call);
        return call->Connection.Ended ? -1 : 0;
    }
    case LWS_CALLBACK_RAW_CLOSE_FILE: {
        // The pointer is still null if adoption fails before it is set.
        if (opaque == &InotifyMarker || opaque == nullptr) return 0;
        std::shared_ptr<WebCall> call = CallOf(static_cast<WebCall*>(opaque));
        if (call) CallEnded(call);
        return 0;
    }
    default:
        break;
    }
    (void)user;
    (void)in;
    (void)len;
    return 0;
}

// ---- The browsers ----

int ServeHttp(lws* wsi, const char* uri) {
    // The path on disk is built from the table's FileName, not from the request. A socket path
    // fetched by plain HTTP gets the same 403 as an unknown one.
    WebRequest request = ClassifyWebPath(uri, Server.Token);
    if (request.Target != WebTarget::File) {
        if (lws_return_http_status(wsi, HTTP_STATUS_FORBIDDEN, nullptr)) return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    std::string path = WebPageDirectory() + "/" + request.File->FileName;
    int served = lws_serve_http_file(wsi, path.c_str(), request.File->ContentType, ExtraHeaders,
                                     int(std::strlen(ExtraHeaders)));
    // Zero means that the file is still being sent and the library will finish it in later
    // callbacks; a positive result means this request is done, and the connection is kept if it
    // can be reused.
    if (served < 0 || (served > 0 && lws_http_transaction_completed(wsi))) return -1;
    return 0;
}

/// Whether a WebSocket may open: the token, the page's own Origin, room.
bool SocketAllowed(lws* wsi) {
    // Runs before the upgrade, while a refusal can still stop the handshake. Browsers set Origin
    // themselves, so a page of another site shows its own here; a missing header reads as empty
    // and matches no host. The token is tested first, so a request without it writes no line to
    // the log.
    WebRequest request = ClassifyWebPath(Header(wsi, WSI_TOKEN_GET_URI), Server.Token);
    if (request.Target != WebTarget::ListSocket && request.Target != WebTarget::CallSocket) return false;
    if (!OriginMatchesHost(Header(wsi, WSI_TOKEN_ORIGIN), Header(wsi, WSI_TOKEN_HOST))) {
        LogActivity("web monitor: refused a WebSocket from " + PeerAddress(wsi) + " of another origin");
        return false;
    }
    if (Server.Viewers.size() >= ViewerLimit) return false;
    if (request.Target == WebTarget::CallSocket && Server.Calls.count(request.Node) == 0) return false;
    return true;
}

void OpenViewer(lws* wsi, SessionSlot* slot) {
    WebRequest request = ClassifyWebPath(Header(wsi, WSI_TOKEN_GET_URI), Server.Token);
    auto viewer = new Viewer;
    viewer->Wsi = wsi;
    viewer->Address = PeerAddress(wsi);
    slot->Owner = viewer;
    Server.Viewers.insert(viewer);
    // The count is tested first because operator[] would insert a null call for an unknown name,
    // and ListJson dereferences every entry.
    if (request.Target == WebTarget::CallSocket && Server.Calls.count(request.Node) != 0) {
        viewer->Kind = ViewerKind::Call;
        viewer->Call = Server.Calls[request.Node];
        // Inserted before ReportChanged, so that the count of viewers sent out includes this one.
        viewer->Call->Viewers.insert(viewer);
        LogActivity("web monitor: " + viewer->Address + " watches " + viewer->Call->Node);
        ReportChanged(*viewer->Call);
    } else {
        LogActivity("web monitor: " + viewer->Address + " opened the list of the calls");
    }
    Wake(viewer);
}

// The viewer leaves both sets before anyone is notified, or the loops in KeysChanged and
// ListChanged would ask for a turn on the connection being closed. The delete comes last: it may
// drop the last reference to an ended call, which the code above still uses.
void CloseViewer(SessionSlot* slot) {
    Viewer* viewer = slot->Owner;
    if (viewer == nullptr) return;
    slot->Owner = nullptr;
    Server.Viewers.erase(viewer);
    if (viewer->Call) {
        WebCall& call = *viewer->Call;
        call.Viewers.erase(viewer);
        if (call.KeyHolder == viewer) {
            call.KeyHolder = nullptr;
            KeysChanged(call);
        }
        if (!call.Ended) ReportChanged(call);
    }
    delete viewer;
}

/// Sends the keys of a page's message to the call, when this viewer holds them.
void SendKeys(Viewer& viewer, const std::string& bytes) {
    // One message can carry many keys, as a paste does; each whole key becomes a frame of its own.
    // Bytes that decode to no key are skipped by their length. An incomplete key at the end is
    // dropped, not kept for the next message, and a length of 0 stops the loop, which could not
    // advance.
    WebCall& call = *viewer.Call;
    if (call.KeyHolder != &viewer || call.Ended) return;
    size_t at = 0;
    while (at < bytes.size()) {
        DecodedKey decoded = DecodeKey(bytes.substr(at), true);
        if (decoded.Answer == KeyDecode::Partial || decoded.Length == 0) break;
        if (decoded.Answer == KeyDecode::Whole) SendMonitorFrame(call.Connection, KeyFrame, KeyPayload(decoded.Key));
        at += decoded.Length;
    }
}

// Understands "take", "give" and 'k' followed by key bytes: "kabc" sends "abc", a lone "k"
// nothing. Other text and messages from viewers of the list are ignored.
void TakeMessage(Viewer& viewer, const std::string& message) {
    if (viewer.Kind != ViewerKind::Call || !viewer.Call) return;
    WebCall& call = *viewer.Call;
    if (message == "take") {
        if (call.Ended || call.KeyHolder == &viewer) return;
        // Takes the keys even from another viewer, who learns of it through the "other" that
        // KeysChanged makes due.
        call.KeyHolder = &viewer;
        LogActivity("web monitor: " + viewer.Address + " took the keys of " + call.Node);
        KeysChanged(call);
    } else if (message == "give") {
        if (call.KeyHolder != &viewer) return;
        call.KeyHolder = nullptr;
        LogActivity("web monitor: " + viewer.Address + " gave back the keys of " + call.Node);
        KeysChanged(call);
    } else if (message.size() > 1 && message[0] == 'k') {
        SendKeys(viewer, message.substr(1));
    }
}

bool Send(lws* wsi, const std::string& body, lws_write_protocol kind) {
    // lws_write puts the frame's header into the LWS_PRE bytes in front of the payload, so they
    // must exist and belong to this buffer.
    std::string buffer(LWS_PRE, '\0');
    buffer += body;
    int written = lws_write(wsi, reinterpret_cast<unsigned char*>(&buffer[LWS_PRE]), body.size(), kind);
    return written >= int(body.size());
}

/// One message to the page, the most pressing first; asks for another
/// turn while more is due.
int WriteToViewer(Viewer& viewer) {
    // Writes at most once per writable turn, as the library asks. A new viewer of a call with an
    // image takes three turns: the screen, then the report, then the keys, with more set after the
    // first two. The ending comes last, so the final screen and report go before it.
    std::string text;
    lws_write_protocol kind = LWS_WRITE_TEXT;
    bool more = false;
    if (viewer.Kind == ViewerKind::List) {
        if (viewer.ListDue) text = ListJson();
        viewer.ListDue = false;
    } else {
        WebCall& call = *viewer.Call;
        std::string screen;
        if (call.HaveImage) screen = ScreenUpdateBytes(viewer.Picture, call.Screen);
        // Screen bytes go as a binary message and JSON as text, which lets the receiver tell them
        // apart.
        if (!screen.empty()) {
            text = screen;
            kind = LWS_WRITE_BINARY;
            more = viewer.ReportDue || viewer.KeysDue || (call.Ended && !viewer.EndedSent);
        } else if (viewer.ReportDue) {
            text = ReportJson(call);
            viewer.ReportDue = false;
            more = viewer.KeysDue || (call.Ended && !viewer.EndedSent);
        } else if (viewer.KeysDue) {
            text = KeysJson(viewer);
            viewer.KeysDue = false;
            more = call.Ended && !viewer.EndedSent;
        } else if (call.Ended && !viewer.EndedSent) {
            text = call.Refusal.empty() ? "{\"t\":\"ended\"}"
                                        : "{\"t\":\"ended\",\"why\":" + JsonString(Cp437ToUtf8(call.Refusal)) + "}";
            viewer.EndedSent = true;
        }
    }
    if (text.empty()) return 0;
    if (!Send(viewer.Wsi, text, kind)) return -1;
    if (more) Wake(&viewer);
    return 0;
}

int WebCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    SessionSlot* slot = static_cast<SessionSlot*>(user);
    switch (reason) {
    case LWS_CALLBACK_HTTP:
        return ServeHttp(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return SocketAllowed(wsi) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED:
        OpenViewer(wsi, slot);
        return 0;
    case LWS_CALLBACK_CLOSED:
        CloseViewer(slot);
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
        // The slot is empty before OpenViewer and after CloseViewer, and a turn then has nothing
        // to write.
        if (slot == nullptr || slot->Owner == nullptr) return 0;
        return WriteToViewer(*slot->Owner);
    case LWS_CALLBACK_RECEIVE: {
        if (slot == nullptr || slot->Owner == nullptr) return 0;
        Viewer& viewer = *slot->Owner;
        if (lws_is_first_fragment(wsi)) {
            viewer.Message.clear();
            viewer.MessageTooLong = false;
        }
        // A message over the limit is discarded whole at its end, not cut: with 4000 bytes held, a
        // piece of 200 makes 4200, over 4096, and none of its keys are sent.
        if (viewer.Message.size() + len > MessageLimit)
            viewer.MessageTooLong = true;
        else
            viewer.Message.append(static_cast<const char*>(in), len);
        // Both tests are needed, because the last fragment may itself arrive in several pieces.
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
            if (!viewer.MessageTooLong) TakeMessage(viewer, viewer.Message);
            viewer.Message.clear();
        }
        return 0;
    }
    default:
        break;
    }
    // The library's default handler does the remaining work, such as carrying on with a file that
    // ServeHttp began.
    return lws_callback_http_dummy(wsi, reason, user, in, len);
}

// The first entry also receives plain HTTP requests and WebSockets that name no protocol, so
// WebCallback must stay first. The null entry ends the table.
const lws_protocols Protocols[] = {
    {"varnix-web", WebCallback, sizeof(SessionSlot), MessageLimit, 0, nullptr, 0},
    {"varnix-call", CallSocketCallback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void LogFromLibrary(int level, const char* line) {
    if (level & LLL_ERR) std::fprintf(stderr, "varnix-monitor: %s", line);
}

}  // namespace

// Works from the program's own path: /usr/local/bin/varnix-monitor leads to
// /usr/local/share/varnix/web if page.html is readable there, and otherwise to
// /usr/local/bin/web-page.
std::string WebPageDirectory() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string directory = length > 0 ? std::string(exe, size_t(length)) : std::string();
    directory = directory.substr(0, directory.rfind('/'));
    // Installed: the page beside the programs' share directory; in a build
    // tree, the copy the build put beside the program.
    std::string installed = directory.substr(0, directory.rfind('/')) + "/share/varnix/web";
    if (access((installed + "/page.html").c_str(), R_OK) == 0) return installed;
    return directory + "/web-page";
}

// Does the checks that need no network first, then listens, watches the directory, scans it,
// prints the address and serves until the loop fails. Returns FailureExit for anything that
// prevents the start.
int RunWebMonitor(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "Usage: varnix-monitor --web [ADDRESS:]PORT DIR\n");
        return FailureExit;
    }
    ListenAddress address;
    std::string why;
    if (!ParseListenAddress(args[1], address, why)) {
        std::fprintf(stderr, "varnix-monitor: %s\n", why.c_str());
        return FailureExit;
    }
    // Extra slashes at the end go, but a lone "/" stays: "/run/calls//" becomes "/run/calls".
    Server.Directory = args[2];
    while (Server.Directory.size() > 1 && Server.Directory.back() == '/') Server.Directory.pop_back();
    std::string failure;
    // The list is thrown away; the call only finds out whether the directory can be read, so that
    // a wrong one is reported before the server starts.
    MonitorSocketsIn(Server.Directory, failure);
    if (!failure.empty()) {
        std::fprintf(stderr, "varnix-monitor: %s\n", Cp437ToUtf8(failure).c_str());
        return FailureExit;
    }
    if (access((WebPageDirectory() + "/xterm.js").c_str(), R_OK) != 0) {
        std::fprintf(stderr, "varnix-monitor: the page's files are missing from %s\n", WebPageDirectory().c_str());
        return FailureExit;
    }
    // Made anew at each start, so an address from an earlier run no longer opens anything.
    Server.Token = NewWebToken();
    if (Server.Token.empty()) {
        std::fprintf(stderr, "varnix-monitor: the kernel gives no random token\n");
        return FailureExit;
    }
    // Writing to a socket whose other end has gone would otherwise kill the process; ignored, the
    // signal turns into a failed write.
    signal(SIGPIPE, SIG_IGN);
    lws_set_log_level(LLL_ERR, LogFromLibrary);

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = address.Port;
    info.iface = address.Host.c_str();
    info.protocols = Protocols;
    info.gid = -1;
    info.uid = -1;
    info.fd_limit_per_thread = ConnectionLimit + 16;
    info.keepalive_timeout = 5;
    info.timeout_secs = 10;
    // With IPv6 the socket is bound for IPv6 only, so "[::]" does not accept IPv4 connections too.
    info.options = address.Ipv6 ? (LWS_SERVER_OPTION_IPV6_V6ONLY_MODIFY | LWS_SERVER_OPTION_IPV6_V6ONLY_VALUE)
                                : LWS_SERVER_OPTION_DISABLE_IPV6;
    Server.Context = lws_create_context(&info);
    if (Server.Context == nullptr) {
        std::fprintf(stderr, "varnix-monitor: cannot listen on %s\n", args[1].c_str());
        return FailureExit;
    }
    Server.Vhost = lws_get_vhost_by_name(Server.Context, "default");
    // Read back from the library because port 0 lets the kernel choose, and the printed address
    // needs the real number.
    int port = Server.Vhost != nullptr ? lws_get_vhost_listen_port(Server.Vhost) : -1;
    if (port <= 0) {
        std::fprintf(stderr, "varnix-monitor: cannot listen on %s\n", args[1].c_str());
        lws_context_destroy(Server.Context);
        return FailureExit;
    }

    Server.Inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch is in place before the first scan, so a socket created between the two is still
    // noticed.
    if (Server.Inotify >= 0 &&
        inotify_add_watch(Server.Inotify, Server.Directory.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF) >= 0) {
        lws_sock_file_fd_type fd;
        fd.filefd = Server.Inotify;
        lws* watch = lws_adopt_descriptor_vhost(Server.Vhost, LWS_ADOPT_RAW_FILE_DESC, fd, "varnix-call", nullptr);
        if (watch != nullptr) lws_set_opaque_user_data(watch, &InotifyMarker);
    } else {
        std::fprintf(stderr, "varnix-monitor: %s cannot be watched for new calls\n",
                     Cp437ToUtf8(Server.Directory).c_str());
        lws_context_destroy(Server.Context);
        return FailureExit;
    }
    ScanDirectory();

    std::string host = address.Ipv6 ? "[" + address.Host + "]" : address.Host;
    std::printf("varnix-monitor: the calls of %s in the browser, for whoever has this address:\n",
                Cp437ToUtf8(Server.Directory).c_str());
    std::printf("http://%s:%d/%s/\n", host.c_str(), port, Server.Token.c_str());
    if (address.Host == "0.0.0.0" || address.Host == "::")
        std::printf("(listening on every address of this machine: open it by one of them)\n");
    // Standard output is buffered when it is not a terminal, and the loop below may run for as
    // long as the process lives, so the address would stay unseen without this.
    std::fflush(stdout);
    // The log gets the host and port but not the token, which is printed only to standard output.
    LogActivity("web monitor: listening on " + host + ":" + std::to_string(port) + " for the calls of " +
                Server.Directory);

    // Each turn sleeps in the library until a descriptor or a timer needs service; a negative
    // result ends the loop.
    for (;;)
        if (lws_service(Server.Context, 0) < 0) break;
    lws_context_destroy(Server.Context);
    return DoneExit;
}

}  // namespace varnix
