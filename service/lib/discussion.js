'use strict';

const { dta } = require('./views');
const { assignSectionUids, fileIdsOf } = require('./sections');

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

    // fields: id_issue, text and, for a reply, id_parent, depth and uid_section.
    add(idUser, fields) {
        const store = this.store;
        if (!store.data.comments) store.data.comments = [];
        const { text } = assignSectionUids(fields.text);
        const id = Discussion.nextId(store.data.comments, 1000);
        const files = this.takeUploads(idUser, text);
        for (const upload of files) upload.id_comment = id;
        const comment = {
            id,
            id_user: idUser,
            type: 'simple',
            depth: 1,
            dta_create: dta(),
            is_active: true,
            is_edited: false,
            seen_by: [],
            sections: [],
            ...fields,
            text,
            comment_files: files.map(({ id_user: owner, ...file }) => ({ ...file })),
        };
        store.data.comments.push(comment);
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

module.exports = { Discussion };
