'use strict';

const { parseMultipart } = require('../lib/multipart');
const { commentJson, dta, absolute } = require('../lib/views');
const { sendError, sendFieldErrors, currentCompany, paginate } = require('../lib/http');

// A ticket's discussion: by ticket number or share hash, one comment, new comments and
// replies, attachments, and read marks.
module.exports = function registerComments(router, { store, auth }) {
    const comments = () => store.data.comments || [];
    const nextId = (list, from) => list.reduce((max, item) => Math.max(max, item.id), from) + 1;

    // Ticket numbers count per project; the first ticket of the current company with the number
    // answers (oldest first).
    const ticketByNumber = (req, number) => {
        const company = currentCompany(store, req);
        if (!company || !Number.isInteger(number)) return null;
        return store.data.tickets
            .filter((t) => t.id_company === company.id && t.number === number)
            .sort((a, b) => a.id - b.id)[0] || null;
    };

    const discussion = (req, res, ticket) => {
        const list = comments().filter((c) => c.id_issue === ticket.id).sort((a, b) => a.id - b.id);
        res.json({ comments: paginate(req, res, list, 20).map((c) => commentJson(req, store, c)) });
    };

    router.get('/comments/index', auth, (req, res) => {
        const ticket = ticketByNumber(req, Number(req.query.number));
        if (!ticket) {
            sendError(res, 404, 'Issue not found.');
            return;
        }
        discussion(req, res, ticket);
    });

    // A shared ticket: any signed-in user who has the hash may read it.
    router.get('/comments/shared', auth, (req, res) => {
        const share = (store.data.ticket_shares || []).find((s) => s.hash === req.query.hash);
        const ticket = share && store.data.tickets.find((t) => t.id === share.id_issue);
        if (!ticket) {
            sendError(res, 404, 'Shared issue not found.');
            return;
        }
        discussion(req, res, ticket);
    });

    const textOf = (req) => (req.body && typeof req.body.text === 'string' ? req.body.text : '');

    const addComment = (req, fields) => {
        if (!store.data.comments) store.data.comments = [];
        const comment = {
            id: nextId(store.data.comments, 1000),
            id_user: req.user.id,
            type: 'simple',
            depth: 1,
            dta_create: dta(),
            is_read: true,
            is_active: true,
            is_edited: false,
            seen_by: [],
            sections: [],
            comment_files: [],
            ...fields,
        };
        store.data.comments.push(comment);
        store.commit();
        return comment;
    };

    router.post('/comments/create', auth, (req, res) => {
        const idIssue = Number(req.query.id_issue);
        const ticket = store.data.tickets.find((t) => t.id === idIssue);
        if (!ticket) {
            sendError(res, 404, 'Issue not found.');
            return;
        }
        const text = textOf(req);
        if (!text.trim()) {
            sendFieldErrors(res, { text: 'Text cannot be blank.' });
            return;
        }
        const comment = addComment(req, { id_issue: ticket.id, text });
        res.json({ success: true, comment: commentJson(req, store, comment) });
    });

    // A reply to a comment, or to one section of it ("uid_section").
    router.post('/comments/reply', auth, (req, res) => {
        const parent = comments().find((c) => c.id === Number(req.query.id_comment));
        if (!parent) {
            sendError(res, 404, 'Comment not found.');
            return;
        }
        const text = textOf(req);
        if (!text.trim()) {
            sendFieldErrors(res, { text: 'Text cannot be blank.' });
            return;
        }
        const fields = { id_issue: parent.id_issue, id_parent: parent.id, depth: (parent.depth || 1) + 1, text };
        if (req.query.uid_section !== undefined) fields.uid_section = String(req.query.uid_section);
        const comment = addComment(req, fields);
        res.json({ success: true, comment: commentJson(req, store, comment) });
    });

    // Files for the comment being written ("files[]"); the reply describes each stored file.
    // Only the facts of an upload are kept, not its bytes.
    router.post('/comments/create-attachments', auth, (req, res) => {
        const parts = parseMultipart(req.get('content-type'), req.rawBody);
        if (!parts) {
            sendError(res, 400, 'Expected a multipart/form-data body.');
            return;
        }
        const files = parts.filter((p) => p.name === 'files[]' && p.filename !== null);
        if (files.length === 0 || files.some((f) => f.data.length === 0)) {
            sendFieldErrors(res, { files: 'Please upload a file.' });
            return;
        }
        if (!store.data.comment_uploads) store.data.comment_uploads = [];
        const described = files.map((file) => {
            const upload = {
                id: nextId(store.data.comment_uploads, 9100),
                id_user: req.user.id,
                name: file.filename,
                mime: file.contentType || 'application/octet-stream',
                size: file.data.length,
                head_hex: file.data.subarray(0, 8).toString('hex'),
            };
            store.data.comment_uploads.push(upload);
            const type = /^image\//.test(upload.mime) ? 'image' : /^video\//.test(upload.mime) ? 'video' : 'file';
            return {
                id: upload.id,
                type,
                name: upload.name,
                mime: upload.mime,
                size: upload.size,
                url: absolute(req, `/files/thumbs/cf-${upload.id}.png?w=1280&h=720`),
            };
        });
        store.commit();
        res.json({ success: true, comment_files: described });
    });

    router.get('/comments/:id', auth, (req, res) => {
        const comment = comments().find((c) => c.id === Number(req.params.id));
        if (!comment) {
            sendError(res, 404, 'Comment not found.');
            return;
        }
        res.json({ comment: commentJson(req, store, comment) });
    });

    // {"id_comment": "812"}: the service takes the id as text (a number is accepted too).
    router.put('/events/read-by-comment', auth, (req, res) => {
        const raw = req.body && req.body.id_comment;
        const comment = comments().find((c) => String(c.id) === String(raw));
        if (raw === undefined || raw === null || raw === '') {
            sendFieldErrors(res, { id_comment: 'Id Comment cannot be blank.' });
            return;
        }
        if (!comment) {
            sendError(res, 404, 'Comment not found.');
            return;
        }
        comment.is_read = true;
        if (!comment.seen_by.includes(req.user.id)) comment.seen_by.push(req.user.id);
        store.commit();
        res.json({ success: true });
    });
};
