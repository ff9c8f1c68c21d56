'use strict';

// Paging of list endpoints as the client reads it: "page" (1-based) and "per-page" in the
// query, X-Pagination-Total-Count, -Page-Count, -Current-Page and -Per-Page in the reply.
// "per-page" is honoured up to 1000, the most the client asks for. A page past the last one
// answers the last page and says so in X-Pagination-Current-Page.

const MAX_PER_PAGE = 1000;

function positiveInt(value, fallback) {
    const text = String(value ?? '');
    if (!/^\d+$/.test(text)) return fallback;
    const n = Number(text);
    return n > 0 ? n : fallback;
}

// Sets the paging headers on `res` and returns the items of the asked page.
function paginate(req, res, items, defaultPerPage = 20) {
    const perPage = Math.min(positiveInt(req.query['per-page'], defaultPerPage), MAX_PER_PAGE);
    const pageCount = Math.max(1, Math.ceil(items.length / perPage));
    const page = Math.min(positiveInt(req.query.page, 1), pageCount);
    res.set({
        'X-Pagination-Total-Count': String(items.length),
        'X-Pagination-Page-Count': String(pageCount),
        'X-Pagination-Current-Page': String(page),
        'X-Pagination-Per-Page': String(perPage),
    });
    return items.slice((page - 1) * perPage, page * perPage);
}

module.exports = { paginate };
