'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { demoData } = require('../demo-data');

// The service's data. Held in memory; with a data file it is loaded from there at start and
// written back after every change, so a restarted service keeps what a session did.
class Store {
    constructor(dataFile = null) {
        this.dataFile = dataFile;
        this.data = demoData();
        if (dataFile && fs.existsSync(dataFile)) {
            this.data = { ...demoData(), ...JSON.parse(fs.readFileSync(dataFile, 'utf8')) };
        }
    }

    reset() {
        this.data = demoData();
        this.commit();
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
