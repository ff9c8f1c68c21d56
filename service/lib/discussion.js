'use strict';

const { fileIdsOf } = require('./sections');

// Writing into a ticket's discussion: a new comment (with the author's uploads its text names)
// and the news of it. Shared by the comments API and the control API, which posts as any user.
class Discussion {
    constructor(store, sockets) {
        this.store = store;
        this.sockets = sockets;
    }

    comments() {
        return this.store.data.comments || [];
    }

    static nextId(list, from) {
        return list.reduce((max, item) => Math.max(max, item.id), from) + 1;
    }

    // The uploads of the author that the text names and no comment holds yet.
    takeUploads(idUser, text) {
        const uploads = this.store.data.comment_uploads || [];
        return fileIdsOf(text)
            .map((id) => uploads.find((u) => u.id === id && u.id_user === idUser && u.id_comment === null))
            .filter(Boolean);
    }

    // fields: id_issue, text and, for a reply, id_parent, depth and uid_section. Committed.
    add(idUser, fields) {
        const store = this.store;
        const comment = store.addComment({ ...fields, id_user: idUser });
        const files = this.takeUploads(idUser, comment.text);
        for (const upload of files) upload.id_comment = comment.id;
        comment.comment_files = files.map(({ id_user: owner, ...file }) => ({ ...file }));
        store.commit();
        return comment;
    }

    // The other members of the ticket's company count the comment as unread and hear of it;
    // the author's own client fetches its comment itself. Answers how many sockets heard.
    announce(ticket, comment, isEndList) {
        const store = this.store;
        const company = store.data.companies.find((c) => c.id === ticket.id_company);
        if (!ticket.unread_by) ticket.unread_by = {};
        const readers = (company ? company.members : []).map((m) => m.id_user).filter((id) => id !== comment.id_user);
        for (const id of readers) ticket.unread_by[id] = (ticket.unread_by[id] || 0) + 1;
        ticket.dta_last_event = comment.dta_create;
        store.commit();
        const options = { onlyUsers: readers };
        const told = this.sockets.emitToCompany(ticket.id_company, 'new_issue_comment',
            { id_comment: comment.id, id_issue: ticket.id, is_end_list: isEndList }, options);
        this.sockets.emitToCompany(ticket.id_company, 'dashboard_event', { id_issue: ticket.id }, options);
        return told;
    }
}

// A discussion in reading order: each comment followed by its replies, and theirs, before the
// next comment of its level; each level in the order written (ids). A reply whose parent is not in
// the list starts a thread of its own.
function threadOrder(comments) {
    const byId = new Map(comments.map((c) => [c.id, c]));
    const sorted = [...comments].sort((a, b) => a.id - b.id);
    const replies = new Map();
    const roots = [];
    for (const comment of sorted) {
        const parent = comment.id_parent === comment.id ? undefined : byId.get(comment.id_parent);
        if (parent) {
            if (!replies.has(parent.id)) replies.set(parent.id, []);
            replies.get(parent.id).push(comment);
        } else {
            roots.push(comment);
        }
    }
    const ordered = [];
    const placed = new Set();
    // Without recursion: a long chain of replies must not end the service. Comments that are
    // only replies of one another (a loop) start threads after the rest.
    const walk = (root) => {
        const stack = [root];
        while (stack.length > 0) {
            const comment = stack.pop();
            if (placed.has(comment.id)) continue;
            placed.add(comment.id);
            ordered.push(comment);
            const children = replies.get(comment.id) || [];
            for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
        }
    };
    for (const root of roots) walk(root);
    for (const comment of sorted) walk(comment);
    return ordered;
}

module.exports = { Discussion, threadOrder };
