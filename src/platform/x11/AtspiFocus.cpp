/*
 * Walks the accessibility tree depth first, application by application, until it meets a focused
 * object that offers text, and wraps that object in an AtspiElement. A single Search spans all
 * applications, so its time budget and visit count limit the whole walk. Once it is marked as
 * failed, the recursion unwinds and the loop over applications ends. References are held by
 * AccessibleRef until the found one is released to the element.
 */
#include "platform/x11/AtspiFocus.h"

#include "platform/x11/AtspiDeadline.h"
#include "platform/x11/AtspiElement.h"
#include "platform/x11/X11Session.h"

#include <atspi/atspi.h>

#include <chrono>

namespace {

// The edit, a handful of calls, stops after its own budget.
constexpr std::chrono::milliseconds editBudget{500};
// Counts objects across all applications. Going past it makes a visit return null without marking
// the search as failed.
constexpr int maximumVisits = 3000;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AccessibleRef = std::unique_ptr<AtspiAccessible, Unref>;

// Good for one search only: the time budget starts with the construction, and a failure is never
// reset.
class Search {
public:
    explicit Search(std::stop_token stop)
        : m_deadline(AtspiFocus::searchBudget, std::move(stop)) {}

    bool hasFailed() const { return m_failed; }

    // The focused descendant that takes text; null when there is none or the search gave up.
    AccessibleRef focusedText(AtspiAccessible* node, bool isRoot) {
        if (m_failed || ++m_visits > maximumVisits || givesUp())
            return nullptr;
        GError* error = nullptr;
        std::unique_ptr<AtspiStateSet, Unref> states(atspi_accessible_get_state_set(node));
        if (!states) {
            // No error is reported for the states, so a missing set is itself taken as the
            // failure.
            m_failed = true;
            return nullptr;
        }
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) {
            if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
                // The interface only proves that the object takes text; its reference is dropped
                // at once.
                g_object_unref(text);
                // The caller's own reference to the node goes away as the recursion unwinds, so
                // the result needs one of its own.
                return AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(node)));
            }
            // Focus on an object without text ends this branch: its children are not looked at.
            return nullptr;
        }
        // Hidden parts of the interface hold no focus.
        if (!isRoot && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            return nullptr;
        // A call to a hung application takes its whole timeout: look at the clock before each one.
        if (givesUp())
            return nullptr;
        const int count = atspi_accessible_get_child_count(node, &error);
        if (error) {
            g_error_free(error);
            m_failed = true;
            return nullptr;
        }
        for (int i = 0; i < count && !m_failed && !givesUp(); ++i) {
            AccessibleRef child(atspi_accessible_get_child_at_index(node, i, &error));
            if (error) {
                g_error_free(error);
                m_failed = true;
                return nullptr;
            }
            // A child can be null without an error; it is skipped and the search goes on.
            if (child) {
                if (AccessibleRef found = focusedText(child.get(), false))
                    return found;
            }
        }
        return nullptr;
    }

private:
    // Whether the search has stopped: a failure, or the budget spent.
    bool givesUp() {
        // Testing m_failed first keeps the message to one per search. A stop request counts as a
        // passed deadline and takes the same path.
        if (!m_failed && m_deadline.hasPassed()) {
            qCDebug(lcX11) << "The search for the focused element ran out of time";
            m_failed = true;
        }
        return m_failed;
    }

    AtspiDeadline m_deadline;
    int m_visits = 0;
    bool m_failed = false;
};

bool belongsTo(AtspiAccessible* application, qint64 processIdentifier) {
    if (processIdentifier == 0)
        return true;
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(application, &error);
    // An application that does not tell its process is passed over, without failing the search.
    if (error) {
        g_error_free(error);
        return false;
    }
    return pid == processIdentifier;
}

AtspiElement::OffsetUnit offsetUnit(AtspiAccessible* application) {
    GError* error = nullptr;
    gchar* toolkit = atspi_accessible_get_toolkit_name(application, &error);
    // A toolkit name that cannot be read means counting in characters.
    const bool isQt = !error && toolkit && g_ascii_strcasecmp(toolkit, "Qt") == 0;
    g_clear_error(&error);
    g_free(toolkit);
    return isQt ? AtspiElement::OffsetUnit::Utf16 : AtspiElement::OffsetUnit::Character;
}

} // namespace

namespace AtspiFocus {

std::optional<std::unique_ptr<AccessibleElement>> focusedElement(qint64 processIdentifier,
                                                                 const std::stop_token& stop) {
    AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    Search search(stop);
    for (int i = 0; i < count && !search.hasFailed(); ++i) {
        AccessibleRef application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (error) {
            // Clearing also sets the pointer back to null, which the next call in the loop needs.
            g_clear_error(&error);
            continue;
        }
        if (!application || !belongsTo(application.get(), processIdentifier))
            continue;
        // Makes libatspi ask the application again, so that the search does not go by states and
        // children cached earlier.
        atspi_accessible_clear_cache(application.get());
        // The element takes over the released reference, and its editing time starts now, apart
        // from what the search has used up.
        if (AccessibleRef found = search.focusedText(application.get(), true))
            return std::make_unique<AtspiElement>(found.release(), offsetUnit(application.get()),
                                                  AtspiDeadline(editBudget, stop));
    }
    if (search.hasFailed())
        return std::nullopt;
    // An engaged optional around a null pointer: the search was completed and found nothing.
    return std::unique_ptr<AccessibleElement>();
}

} // namespace AtspiFocus
