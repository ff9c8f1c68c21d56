'use strict';

const { parseMultipart } = require('../lib/multipart');
const { commentJson, commentFileJson } = require('../lib/views');
const { sendError, sendFieldErrors, currentCompany, CODES } = require('../lib/http');
const { paginate } = require('../lib/paging');
const { describe } = require('../lib/media');
const { Discussion, threadOrder } = require('../lib/discussion');

// A ticket's discussion: by ticket number or share hash, one comment, new comments and
// replies, attachments, and read marks. A new comment counts as unread for the ticket's other
// members, who hear "new_issue_comment" and "dashboard_event" on their sockets.
module.exports = function registerComments(router, { store, auth, sockets, discussion: book }) {
    const comments = () => book.comments();
    const nextId = Discussion.nextId;
    const inUsersCompanies = (user, idCompany) => store.companiesOf(user).some((c) => c.id === idCompany);

    // A number names one ticket of the request's company ("Client-Company", else the user's
    // own); a number that names none of its tickets, or is no number, answers 404.
    const ticketByNumber = (req) => {
        const text = String(req.query.number ?? '');
        const company = currentCompany(store, req);
        if (!company || !/^\d+$/.test(text)) return null;
        const number = Number(text);
        return store.data.tickets.find((t) => t.id_company === company.id && t.number === number) || null;
    };

    // In reading order: every reply under the comment it answers (lib/discussion.js).
    const discussion = (req, res, ticket) => {
        const list = threadOrder(comments().filter((c) => c.id_issue === ticket.id));
        res.json({ comments: paginate(req, res, list, 20).map((c) => commentJson(req, store, c)) });
    };

    router.get('/comments/index', auth, (req, res) => {
        const ticket = ticketByNumber(req);
        if (!ticket) {
            sendError(res, 404, 'Issue not found.', { code: CODES.ISSUE_NOT_FOUND });
            return;
        }
        discussion(req, res, ticket);
    });

    // A shared ticket: any signed-in user who has the hash may read it.
    router.get('/comments/shared', auth, (req, res) => {
        const share = (store.data.ticket_shares || []).find((s) => s.hash === req.query.hash);
        const ticket = share && store.data.tickets.find((t) => t.id === share.id_issue);
        if (!ticket) {
            sendError(res, 404, 'Shared issue not found.', { code: CODES.ISSUE_NOT_FOUND });
            return;
        }
        discussion(req, res, ticket);
    });

    const textOf = (req) => (req.body && typeof req.body.text === 'string' ? req.body.text : '');

    const ticketOfUser = (req, id) => {
        const ticket = store.data.tickets.find((t) => t.id === id);
        return ticket && inUsersCompanies(req.user, ticket.id_company) ? ticket : null;
    };

    router.post('/comments/create', auth, (req, res) => {
        const ticket = ticketOfUser(req, Number(req.query.id_issue));
        if (!ticket) {
            sendError(res, 404, 'Issue not found.', { code: CODES.ISSUE_NOT_FOUND });
            return;
        }
        const text = textOf(req);
        if (!text.trim()) {
            sendFieldErrors(res, { text: 'Text cannot be blank.' });
            return;
        }
        const comment = book.add(req.user.id, { id_issue: ticket.id, text });
        book.announce(ticket, comment, true);
        res.json({ success: true, comment: commentJson(req, store, comment) });
    });

    // A reply to a comment, or to one section of it ("uid_section").
    router.post('/comments/reply', auth, (req, res) => {
        const parent = comments().find((c) => c.id === Number(req.query.id_comment));
        const ticket = parent && ticketOfUser(req, parent.id_issue);
        if (!ticket) {
            sendError(res, 404, 'Comment not found.', { code: CODES.COMMENT_NOT_FOUND });
            return;
        }
        const text = textOf(req);
        if (!text.trim()) {
            sendFieldErrors(res, { text: 'Text cannot be blank.' });
            return;
        }
        const fields = { id_issue: parent.id_issue, id_parent: parent.id, depth: (parent.depth || 1) + 1, text };
        if (req.query.uid_section !== undefined) fields.uid_section = String(req.query.uid_section);
        const comment = book.add(req.user.id, fields);
        // A reply sits inside the thread, not at the end of the discussion.
        book.announce(ticket, comment, false);
        res.json({ success: true, comment: commentJson(req, store, comment) });
    });

    // Files for the comment being written ("files[]"); the reply describes each stored file. A
    // comment whose text names a file by data-id takes it.
    router.post('/comments/create-attachments', auth, async (req, res, next) => {
        try {
            const parts = await parseMultipart(req.get('content-type'), req.rawBody);
            if (!parts) {
                sendError(res, 400, 'Expected a multipart/form-data body.');
                return;
            }
            const files = parts.filter((p) => p.name === 'files[]' && p.filename !== null);
            if (files.length === 0 || files.some((f) => f.data.length === 0)) {
                sendFieldErrors(res, { files: 'Please upload a file.' });
                return;
            }
            const described = await Promise.all(files.map((file) => describe(file.data, file.contentType, file.filename)));
            if (!store.data.comment_uploads) store.data.comment_uploads = [];
            const uploads = files.map((file, i) => {
                const { poster, ...facts } = described[i];
                const upload = {
                    id: nextId(store.data.comment_uploads.concat(comments().flatMap((c) => c.comment_files || [])), 9100),
                    id_user: req.user.id,
                    id_comment: null,
                    file_name: file.filename,
                    mime_type: file.contentType || 'application/octet-stream',
                    size: file.data.length,
                    ...facts,
                };
                // A video's first frame is its medium picture, served beside the file.
                if (poster) {
                    upload.poster = { w: poster.w, h: poster.h };
                    store.putBlob(`poster:${upload.id}`, poster.png, 'image/png');
                }
                store.data.comment_uploads.push(upload);
                store.putBlob(upload.id, file.data, upload.mime_type);
                return upload;
            });
            store.commit();
            res.json({ success: true, comment_files: uploads.map((u) => commentFileJson(req, u)) });
        } catch (e) {
            next(e);
        }
    });

    router.get('/comments/:id(\\d+)', auth, (req, res) => {
        const comment = comments().find((c) => c.id === Number(req.params.id));
        if (!comment || !ticketOfUser(req, comment.id_issue)) {
            sendError(res, 404, 'Comment not found.', { code: CODES.COMMENT_NOT_FOUND });
            return;
        }
        res.json({ comment: commentJson(req, store, comment) });
    });

    // {"id_comment": "812"}: the service takes the id as text (a number is accepted too). The
    // reader's unread count of the ticket goes down once per comment, and their other sockets
    // hear "dashboard_event_read".
    router.put('/events/read-by-comment', auth, (req, res) => {
        const raw = req.body && req.body.id_comment;
        if (raw === undefined || raw === null || raw === '') {
            sendFieldErrors(res, { id_comment: 'Id Comment cannot be blank.' });
            return;
        }
        const comment = comments().find((c) => String(c.id) === String(raw));
        const ticket = comment && ticketOfUser(req, comment.id_issue);
        if (!ticket) {
            sendError(res, 404, 'Comment not found.', { code: CODES.COMMENT_NOT_FOUND });
            return;
        }
        if (comment.id_user !== req.user.id && !comment.seen_by.includes(req.user.id)) {
            comment.seen_by.push(req.user.id);
            if (!ticket.unread_by) ticket.unread_by = {};
            ticket.unread_by[req.user.id] = Math.max(0, (ticket.unread_by[req.user.id] || 0) - 1);
            store.commit();
            sockets.emitToCompany(ticket.id_company, 'dashboard_event_read', { id_issue: ticket.id },
                { onlyUsers: [req.user.id] });
        }
        res.json({ success: true });
    });
};
