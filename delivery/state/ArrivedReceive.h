#pragma once

#include "delivery/state/DeliveryState.h"

#include <optional>
#include <string>

// A receive whose delivery arrived whole removes its work files, then its
// state file. A mark beside the state file, made first, tells a later start
// stopped in between that the delivery arrived: it finishes that clean-up
// instead of receiving the delivery again. The mark holds the state file's
// bytes, so it tells only of that very record.

struct ArrivedReceive {
    DeliveryReceiveState state;
    // The spool the receive named; its work files lie beside it, or in the
    // work folder beside the one file that took its folder's place.
    std::string spoolPath;
};

// Marks the receive the state file records as arrived, its spool at
// spoolPath; false when there is no receive record or the mark cannot be
// written.
bool MarkReceiveArrived(const std::string& spoolPath);

// The receive the state file records, when it is marked arrived. A mark of
// no record there (a stop after the state file went, or a record written
// since) is removed.
std::optional<ArrivedReceive> FindArrivedReceive();

// Removes the mark (a state file written anew makes an old one stale).
void ForgetReceiveArrived();

// Removes what the arrived receive left of its work, then its state file and
// the mark; the received files stay.
void FinishArrivedReceive(const ArrivedReceive& arrived);
