'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { demoData } = require('../demo-data');
const { dta } = require('./views');
const { assignSectionUids, escapeHtml } = require('./sections');

// Comment ids the service gives start after this.
const FIRST_COMMENT_ID = 1000;

// Uploaded bytes kept at most, all files together; the oldest give way.
const MAX_BLOB_BYTES = 256 * 1024 * 1024;

// The service's data. Held in memory; with a data file it is loaded from there at start and
// written back after every change, so a restarted service keeps what a session did. The bytes
// of uploaded comment files are kept in memory only.
class Store {
    constructor(dataFile = null) {
        this.dataFile = dataFile;
        this.blobs = new Map();
        this.blobBytes = 0;
        this.data = demoData();
        if (dataFile && fs.existsSync(dataFile)) {
            this.data = { ...demoData(), ...JSON.parse(fs.readFileSync(dataFile, 'utf8')) };
        }
    }

    reset() {
        this.data = demoData();
        this.blobs.clear();
        this.blobBytes = 0;
        this.commit();
    }

    putBlob(id, bytes, mime) {
        if (bytes.length > MAX_BLOB_BYTES) return;
        this.blobs.set(id, { bytes, mime });
        this.blobBytes += bytes.length;
        for (const [key, blob] of this.blobs) {
            if (this.blobBytes <= MAX_BLOB_BYTES) break;
            this.blobs.delete(key);
            this.blobBytes -= blob.bytes.length;
        }
    }

    blob(id) {
        return this.blobs.get(id) || null;
    }

    // A comment file by id: an upload (attached or not) or a file of a stored comment.
    commentFile(id) {
        const upload = (this.data.comment_uploads || []).find((u) => u.id === id);
        if (upload) return upload;
        for (const comment of this.data.comments || []) {
            const file = (comment.comment_files || []).find((f) => f.id === id);
            if (file) return file;
        }
        return null;
    }

    // Call after every change of this.data.
    commit() {
        if (!this.dataFile) return;
        const tmp = `${this.dataFile}.${process.pid}.tmp`;
        fs.mkdirSync(path.dirname(path.resolve(this.dataFile)), { recursive: true });
        fs.writeFileSync(tmp, JSON.stringify(this.data, null, 1), { mode: 0o600 });
        fs.renameSync(tmp, this.dataFile);
    }

    nextId(collection) {
        return this.data[collection].reduce((max, item) => Math.max(max, item.id), 0) + 1;
    }

    // A new open ticket of the project with the next id and the company's next number (a number
    // names one ticket within its company: clients ask for a discussion by number alone): nobody
    // assigned, nothing tracked, starred or unread; `fields` gives the rest (name, author,
    // description, dates, ...). As the service does at creation, the ticket gets its first
    // comment, its description, unless the caller writes that comment itself (`firstComment`
    // false). Not committed.
    addTicket(project, fields, { firstComment = true } = {}) {
        const number = this.data.tickets.filter((t) => t.id_company === project.id_company)
            .reduce((max, t) => Math.max(max, t.number), 0) + 1;
        const ticket = {
            id: this.nextId('tickets'), id_company: project.id_company, id_project: project.id, number,
            name: '', tag1: '', id_user: null, id_assigned_user: null, id_category: null,
            priority_weight: 24, priority_name: 3, is_bug: false, status: 'open', is_open: true,
            is_recently_resolved: false, description: '', dta_create: null, dta_last_event: null,
            dta_due_on: null, is_block_due_on: false, spent_time: 0, spent_time_bugs: 0, estimated_time: 0,
            percent_done: 0, unread_by: {}, is_starred: false, is_read: true, device: '', thumb: null,
            watchers_exclude: [],
            ...(typeof fields === 'function' ? fields(number) : fields),
        };
        this.data.tickets.push(ticket);
        if (firstComment) {
            const lines = String(ticket.description || ticket.name).split('\n').filter((line) => line.trim());
            this.addComment({
                id_issue: ticket.id, id_user: ticket.id_user,
                text: lines.map((line) => `<div>${escapeHtml(line)}</div>`).join(''),
                dta_create: ticket.dta_create || dta(),
            });
        }
        return ticket;
    }

    // A comment at the end of a ticket's discussion with the next comment id, its sections given
    // their uids; `fields` holds id_issue, id_user and text, and for a reply id_parent, depth and
    // uid_section. Not committed.
    addComment(fields) {
        if (!this.data.comments) this.data.comments = [];
        const id = this.data.comments.reduce((max, c) => Math.max(max, c.id), FIRST_COMMENT_ID) + 1;
        const comment = {
            id,
            type: 'simple',
            depth: 1,
            dta_create: dta(),
            is_active: true,
            is_edited: false,
            seen_by: [],
            sections: [],
            comment_files: [],
            ...fields,
            text: assignSectionUids(fields.text).text,
        };
        this.data.comments.push(comment);
        return comment;
    }

    userById(id) {
        return this.data.users.find((u) => u.id === id) || null;
    }

    userByEmail(email) {
        const wanted = String(email).trim().toLowerCase();
        return this.data.users.find((u) => u.email.toLowerCase() === wanted) || null;
    }

    issueToken(user) {
        const token = crypto.randomBytes(24).toString('base64url');
        this.data.tokens[token] = user.id;
        this.commit();
        return token;
    }

    revokeToken(token) {
        if (!Object.prototype.hasOwnProperty.call(this.data.tokens, token)) return false;
        delete this.data.tokens[token];
        this.commit();
        return true;
    }

    userByToken(token) {
        if (!token || !Object.prototype.hasOwnProperty.call(this.data.tokens, token)) return null;
        return this.userById(this.data.tokens[token]);
    }

    companiesOf(user) {
        return this.data.companies.filter((c) => c.members.some((m) => m.id_user === user.id));
    }

    companyByUid(uid) {
        return this.data.companies.find((c) => c.uid === uid) || null;
    }

    roleIn(company, user) {
        const member = company.members.find((m) => m.id_user === user.id);
        return member ? member.role : '';
    }
}

module.exports = { Store };
