'use strict';

const { projectJson } = require('../lib/views');
const { currentCompany } = require('../lib/http');
const { paginate } = require('../lib/paging');

// The projects of the request's company that the user belongs to, by position.
// "filters[is_active]" = "1" or "0" keeps the active or the inactive ones only.
module.exports = function registerProjects(router, { store, auth }) {
    const isMember = (project, user) => !project.members
        || project.members.some((m) => m.id_user === user.id && m.is_active !== false);

    router.get('/projects', auth, (req, res) => {
        const company = currentCompany(store, req);
        const filters = req.query.filters && typeof req.query.filters === 'object' ? req.query.filters : {};
        let list = company
            ? store.data.projects.filter((p) => p.id_company === company.id && isMember(p, req.user))
            : [];
        if (filters.is_active === '1' || filters.is_active === '0') {
            const active = filters.is_active === '1';
            list = list.filter((p) => Boolean(p.is_active) === active);
        }
        list = list.slice().sort((a, b) => a.position - b.position || a.id - b.id);
        res.json({ projects: paginate(req, res, list).map((p) => projectJson(req, p)) });
    });
};
