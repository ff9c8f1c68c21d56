#pragma once

class Ticket;

// The ticket the discussion page shows, kept for the page whatever the tickets list holds. The
// list holds one page of a sorted, filtered list: a comment, a star or a status change moves the
// open ticket to another page, and the list's next reload lets it go while it stays open. What
// acts on the open ticket (the header's and the composer's changes, the comment requests and the
// replies that write the ticket's news) finds it through `find`: the listed ticket while the list
// holds it, else the page's own copy.
//
// The copy takes the listed ticket's last state whenever the list is about to be replaced, so
// what a change wrote into the listed ticket stays when the list lets it go. GUI thread only.
class OpenTicket
{
public:
    // The ticket of this id as the list holds it, else the open ticket when it is that one;
    // null otherwise.
    static Ticket* find(int id);
    // The page shows this ticket now: its state is copied.
    static void show(const Ticket& ticket);
    // The page shows no ticket.
    static void close();
    // The id of the ticket the page shows, -1 when none.
    static int id();
};
