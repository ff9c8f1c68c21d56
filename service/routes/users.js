'use strict';

const { userJson } = require('../lib/views');
const { sendError, currentCompany, CODES } = require('../lib/http');
const { paginate } = require('../lib/paging');

// Users: the signed-in profile, members of the current company, foreign users by id, and the
// users of the company or of one project.
module.exports = function registerUsers(router, { store, auth }) {
    // A member's "is_active" (false once removed from the company or the project).
    const activeIn = (member) => member.is_active !== false;

    router.get('/users/profile', auth, (req, res) => {
        res.json({ user: userJson(req, store, req.user) });
    });

    // Users the client meets outside its current company (authors of shared tickets...):
    // "ids" is a comma-separated list; unknown ids are left out.
    router.get('/users/foreign', auth, (req, res) => {
        const ids = String(req.query.ids || '')
            .split(',')
            .map((s) => Number.parseInt(s, 10))
            .filter((n) => Number.isInteger(n));
        const users = ids.map((id) => store.userById(id)).filter(Boolean);
        res.json({ users: paginate(req, res, users, 20).map((u) => userJson(req, store, u)) });
    });

    // Without "id": the members of the current company; with it: the members of that project
    // (a project of one of the user's companies).
    router.get('/users/by-project', auth, (req, res) => {
        let members;
        if (req.query.id !== undefined) {
            const id = Number.parseInt(req.query.id, 10);
            const project = store.data.projects.find((p) => p.id === id);
            const company = project && store.companiesOf(req.user).find((c) => c.id === project.id_company);
            if (!company) {
                sendError(res, 404, 'Project not found.', { code: CODES.PROJECT_NOT_FOUND });
                return;
            }
            const inProject = Array.isArray(project.members) ? project.members : company.members;
            members = inProject.map((m) => ({ ...m, is_active: activeIn(m) && activeIn(company.members.find((c) => c.id_user === m.id_user) || {}) }));
        } else {
            const company = currentCompany(store, req);
            if (!company) {
                sendError(res, 404, 'Company not found.');
                return;
            }
            members = company.members.map((m) => ({ ...m, is_active: activeIn(m) }));
        }
        const users = members
            .map((m) => ({ user: store.userById(m.id_user), active: m.is_active }))
            .filter((entry) => entry.user);
        res.json({
            users: paginate(req, res, users, 20).map(({ user, active }) => ({ ...userJson(req, store, user), is_active: active })),
        });
    });

    // A member of the current company; anyone else is not found here (the client then asks
    // users/foreign).
    router.get('/users/:id', auth, (req, res) => {
        const id = Number(req.params.id);
        const company = currentCompany(store, req);
        const user = Number.isInteger(id) ? store.userById(id) : null;
        if (!user || !company || !company.members.some((m) => m.id_user === user.id)) {
            sendError(res, 404, 'User not found.', { code: CODES.USER_NOT_FOUND });
            return;
        }
        res.json({ user: userJson(req, store, user) });
    });
};
